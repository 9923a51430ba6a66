// What a station publishes and what a lab overview keeps: broker URLs, the status and its changes,
// the payloads, the bounded event queue, the reconnect delay, the board.
#include "broker/brokersettings.h"
#include "broker/delivery.h"
#include "broker/payloads.h"
#include "overview/stationboard.h"

#include <QJsonDocument>
#include <QtTest>

using namespace chamber;

using Messages = QList<std::pair<QString, QByteArray>>;

namespace {

const QDateTime noon(QDate(2026, 12, 6), QTime(14, 2, 31, 250), Qt::OffsetFromUTC, 3600);

// A fact of a run begun at noon on COM1 for three cycles, in the state given.
RunFact fact(RunFact::Kind kind, const QString &text = {}, const QString &phase = "Hold",
             int cycle = 0)
{
    static const auto setup = [] {
        auto made = std::make_shared<RunSetup>();
        made->port = "COM1";
        made->started = noon;
        made->profile.cycles = 3;
        return made;
    }();
    RunFact made;
    made.kind = kind;
    made.text = text;
    made.phase = phase;
    made.cycle = cycle;
    made.when = noon;
    made.inRun = kind != RunFact::Reading || !text.isEmpty(); // a reading "in" a run says so
    made.setup = made.inRun ? setup : nullptr;
    if (kind == RunFact::Reading)
        made.temperature = 24.5;
    return made;
}

// JSON written with ' for ", as it reads in a C++ string.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

// Each station as "name phase cycle[/cycles] temperature setpoint alarm|- online|offline".
QStringList board(const StationBoard &stations)
{
    QStringList rows;
    for (const StationRow &row : stations.rows()) {
        rows << QStringLiteral("%1 %2 %3%4 %5 %6 %7 %8")
                    .arg(row.station, row.phase)
                    .arg(row.cycle)
                    .arg(row.cycles ? '/' + QString::number(*row.cycles) : QString())
                    .arg(row.temperature)
                    .arg(row.setpoint)
                    .arg(row.alarm.isEmpty() ? "-" : row.alarm, row.online ? "online" : "offline");
    }
    return rows;
}

} // namespace

class tst_brokerrules : public QObject
{
    Q_OBJECT
private slots:
    void brokerUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // "tls host port", or a part of the error
        const auto row = [](const char *url, const char *expected) {
            QTest::newRow(url) << QString(url) << QString(expected);
        };
        row("mqtt://lab-broker", "0 lab-broker 1883");
        row("MQTTS://broker.lab", "1 broker.lab 8883");
        row("mqtt://[::1]:1884/", "0 ::1 1884");
        row("tcp://broker:1883", "is not a broker URL");
        row("mqtt://:1883", "with a host");
        row("mqtt://broker/chamberctl", "nothing after the port");
        row("mqtt://lab1:s3cret@broker", "'broker' holds a user name or password");
    }
    void brokerUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QString error;
        const std::optional<BrokerAddress> address = parseBrokerUrl(url, error);
        const QString got =
            address
                ? QStringLiteral("%1 %2 %3").arg(address->tls).arg(address->host).arg(address->port)
                : error;
        QVERIFY2(got.contains(expected) && !got.contains("s3cret"), qPrintable(got));
    }

    void status_data()
    {
        QTest::addColumn<QList<RunFact>>("facts");
        QTest::addColumn<QString>("published"); // for each fact: 1 when a status is due
        QTest::addColumn<QJsonObject>("shown"); // some keys of the last status

        QTest::newRow("a reading goes out with the next status, which a phase brings")
            << QList<RunFact>{fact(RunFact::Reading), fact(RunFact::Phase, {}, "Heat", 1)} << "01"
            << json("{'temperature_c': 24.5, 'phase': 'Heat', 'cycle': 1}");
        QTest::newRow("a run names its record and its cycles, until it ends")
            << QList<RunFact>{fact(RunFact::RunBegun), fact(RunFact::Cycle, {}, "Hold", 1),
                              fact(RunFact::RunEnded, "completed", "Hold", 1)}
            << "111" << json("{'run': null, 'cycles': null, 'cycle': 1}");
        QTest::newRow("an alarm stands until it is acknowledged")
            << QList<RunFact>{fact(RunFact::Event, "alarm: out of tolerance"),
                              fact(RunFact::Event, "no reply"),
                              fact(RunFact::Event, "alarm acknowledged")}
            << "101" << json("{'alarm': null, 'online': true, 'port': null}");
    }
    void status()
    {
        QFETCH(QList<RunFact>, facts);
        QFETCH(QString, published);
        QFETCH(QJsonObject, shown);
        StationStatus status("1.0");
        QString changes;
        for (const RunFact &one : facts)
            changes += status.take(one) ? '1' : '0';
        QCOMPARE(changes, published);
        const QJsonObject payload = status.payload(true, noon);
        for (auto it = shown.begin(); it != shown.end(); ++it)
            QCOMPARE(payload[it.key()], it.value());
        QCOMPARE(payload.keys(),
                 QStringList({"alarm", "cycle", "cycles", "errors", "online", "phase", "port",
                              "run", "setpoint_c", "temperature_c", "time", "version"}));
    }

    // The last will and an event.
    void payloads()
    {
        StationStatus status("1.0");
        QVERIFY(status.setPort("COM1") && !status.setPort("COM1"));
        const QJsonObject will = status.lastWill();
        QVERIFY(will["online"] == false && will["version"] == "1.0" && will["port"].isNull());
        QCOMPARE(
            eventPayload(fact(RunFact::Event, "alarm: out of tolerance"), 7),
            json("{'time': '2026-12-06T14:02:31.250+01:00', 'event': 'alarm: out of tolerance',"
                 "'run': '2026-12-06T14-02-31_COM1.csv', 'seq': 7}"));
    }

    void eventQueue_data()
    {
        QTest::addColumn<QString>("steps"); // +: an event (1, 2, 3...), s: send, c: confirmed,
                                            // l: connection lost
        QTest::addColumn<QString>("sent");  // what each s sent; "3d2": 3, with 2 dropped before
        QTest::addColumn<int>("waiting");

        const auto row = [](const char *name, const char *steps, const char *sent, int waiting) {
            QTest::newRow(name) << QString(steps) << QString(sent) << waiting;
        };
        // a capacity of 3 and a window of 2
        row("a window ahead of the confirmations", "+++sssc s", "1 2 - 3", 2);
        row("the unconfirmed again, in order, after a lost connection", "+++ssc l sss", "1 2 2 3 -",
            2);
        row("beyond the capacity the oldest go, and the next says how many", "+++++sss", "3d2 4 -",
            3);
        row("those in flight stay; the oldest still waiting goes", "+++ss++ccss", "1 2 5d2 -", 1);
        row("the count goes with its event until it is confirmed", "++++ss l sc s", "2d1 3 2d1 3",
            2);
    }
    void eventQueue()
    {
        QFETCH(QString, steps);
        QFETCH(QString, sent);
        QFETCH(int, waiting);
        EventQueue queue(3, 2);
        int pushed = 0;
        QStringList out;
        for (const QChar step : steps) {
            if (step == '+') {
                queue.push({"chamberctl/lab1/event", {{"event", ++pushed}}});
            } else if (step == 's') {
                const auto next = queue.takeNext();
                out << (!next ? "-"
                              : QString::number(next->event["event"].toInt()) +
                                    (next->event.contains("dropped")
                                         ? 'd' + QString::number(next->event["dropped"].toInt())
                                         : QString()));
            } else if (step == 'c') {
                queue.confirmed();
            } else if (step == 'l') {
                queue.sendAgain();
            }
        }
        QCOMPARE(out.join(' '), sent);
        QCOMPARE(queue.waiting(), waiting);
    }

    void reconnectDelay_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("delays"); // "|": connected in between
        QTest::newRow("1 s to 30 s, and back once connected")
            << 1000 << 30000 << "1000 2000 4000 8000 16000 30000 30000 | 1000";
        QTest::newRow("shortened") << 100 << 400 << "100 200 400 400";
    }
    void reconnectDelay()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, delays);
        ReconnectDelay delay(first, last);
        QStringList out;
        for (const QString &step : delays.split(' ')) {
            if (step == "|")
                delay.reset();
            out << (step == "|" ? step : QString::number(delay.next()));
        }
        QCOMPARE(out.join(' '), delays);
    }

    void stationBoard_data()
    {
        QTest::addColumn<Messages>("messages"); // JSON with ' for "
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("trend"); // points of lab1's trend
        const QByteArray status =
            "{'online': true, 'port': 'COM1', 'phase': 'Wait', 'cycle': 2, 'cycles': 3,"
            "'temperature_c': 40.5, 'setpoint_c': 40, 'alarm': null,"
            "'time': '2026-12-06T14:02:31.250+01:00'}";
        const QByteArray will = "{'online': false, 'phase': null, 'cycle': null, 'time': null}";
        const auto reading = [](const char *time) {
            return QByteArray("{'time': '2026-12-06T") + time +
                   "+01:00', 'temperature_c': 41, 'setpoint_c': 40, 'phase': 'Wait', 'cycle': 2}";
        };
        QTest::newRow("sorted by station, whatever the order they come in")
            << Messages{{"chamberctl/lab1/status", status},
                        {"chamberctl/Kiln/status", status},
                        {"chamberctl/attic/status", status}}
            << QStringList({"attic Wait 2/3 40.5 40 - online", "Kiln Wait 2/3 40.5 40 - online",
                            "lab1 Wait 2/3 40.5 40 - online"})
            << 0;
        QTest::newRow("the last will: offline, showing what it last showed")
            << Messages{{"chamberctl/lab1/status", status}, {"chamberctl/lab1/status", will}}
            << QStringList({"lab1 Wait 2/3 40.5 40 - offline"}) << 0;
        QTest::newRow("an alarm stands until a status without one")
            << Messages{{"chamberctl/lab1/status", "{'online': true, 'alarm': 'out of tolerance'}"},
                        {"chamberctl/lab1/reading", reading("14:02:32.000")}}
            << QStringList({"lab1 Wait 2 41 40 out of tolerance online"}) << 1;
        QTest::newRow("readings of the last hour in the trend")
            << Messages{{"chamberctl/lab1/reading", reading("13:02:31.000")},
                        {"chamberctl/lab1/reading", reading("14:02:31.000")},
                        {"chamberctl/lab1/reading", reading("14:02:32.000")}}
            << QStringList({"lab1 Wait 2 41 40 - online"}) << 2;
        QTest::newRow("other topics, and payloads that are not JSON objects")
            << Messages{{"chamberctl/lab1/event", status},
                        {"chamberctl/lab1/status", "online"},
                        {"chamberctl/lab1/status/x", status},
                        {"lab/lab1/status", status},
                        {"chamberctl/lab1/reading", "[1]"}}
            << QStringList() << 0;
    }
    void stationBoard()
    {
        QFETCH(Messages, messages);
        QFETCH(QStringList, rows);
        QFETCH(int, trend);
        StationBoard stations;
        for (const auto &[topic, payload] : messages)
            stations.take(topic, QByteArray(payload).replace('\'', '"'));
        QCOMPARE(board(stations), rows);
        QCOMPARE(int(stations.trend("lab1").size()), trend);
    }
};

QTEST_GUILESS_MAIN(tst_brokerrules)
#include "tst_brokerrules.moc"
