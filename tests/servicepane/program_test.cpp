// The real packwarden program: its command line, and its window on an X
// server of its own (Xvfb), driven by its keyboard shortcuts as a
// technician would, against the simulated console.
#include <QtTest>

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>

#include "vx7ksim/simulator.hpp"

namespace {

// Each step returns once it is done; a loaded machine running the program
// under a sanitizer has taken over 10 s to show its window.
constexpr int STEP_TIMEOUT_MS = 30000;

QProcessEnvironment without_display()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

std::string read_file(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An X server of its own for the test, and xdotool on it.
class XServer {
public:
    bool start(QString* why)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool_.isEmpty()) {
            *why = QStringLiteral("Xvfb or xdotool is not installed (scripts/setup installs both)");
            return false;
        }
        // Xvfb picks a free display and names it on the descriptor given.
        server_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(STEP_TIMEOUT_MS) ||
            !QTest::qWaitFor([this] { return server_.canReadLine(); }, STEP_TIMEOUT_MS)) {
            *why = QStringLiteral("Xvfb did not start");
            return false;
        }
        name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
        return true;
    }

    ~XServer()
    {
        server_.terminate();
        server_.waitForFinished(STEP_TIMEOUT_MS);
    }

    const QString& name() const { return name_; }

    QString xdotool(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name_);
        process.setProcessEnvironment(environment);
        process.start(xdotool_, arguments);
        process.waitForFinished(STEP_TIMEOUT_MS);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose title is `title`, or empty.
    QString window(const QString& title) const
    {
        return xdotool({"search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(title)}).section('\n', 0, 0);
    }

private:
    QProcess server_;
    QString xdotool_;
    QString name_;
};

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void help_and_version_need_no_display()
    {
        QProcess program;
        program.setProcessEnvironment(without_display());
        program.start(QStringLiteral(PACKWARDEN_PATH), {"--version"});
        QVERIFY(program.waitForFinished(STEP_TIMEOUT_MS));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(program.readAllStandardOutput()).startsWith(QStringLiteral("packwarden ")));

        program.start(QStringLiteral(PACKWARDEN_PATH), {"--help"});
        QVERIFY(program.waitForFinished(STEP_TIMEOUT_MS));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(program.readAllStandardOutput()).contains(QStringLiteral("--port <name>")));

        // The window itself cannot open: one line says why, not Qt's abort.
        program.start(QStringLiteral(PACKWARDEN_PATH), {});
        QVERIFY(program.waitForFinished(STEP_TIMEOUT_MS));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(said.startsWith(QStringLiteral("packwarden: no display")) && said.count(QLatin1Char('\n')) == 1,
                 qPrintable(said));
    }

    void keyboard_drives_the_real_window()
    {
        XServer display;
        QString why;
        if (!display.start(&why))
            QSKIP(qPrintable(why));

        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator simulator(options);
        const auto count = [&simulator](const std::string& prefix) {
            int n = 0;
            for (const std::string& command : simulator.commands())
                n += command.starts_with(prefix) ? 1 : 0;
            return n;
        };

        QTemporaryDir home;
        QProcessEnvironment environment = without_display();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(PACKWARDEN_PATH), {"--port", QString::fromStdString(simulator.port_path())});
        QVERIFY(program.waitForStarted(STEP_TIMEOUT_MS));
        const auto stop_program = qScopeGuard([&program] {
            program.terminate();
            program.waitForFinished(STEP_TIMEOUT_MS);
        });

        QString window;
        QVERIFY(QTest::qWaitFor([&] { return !(window = display.window(QStringLiteral("Kestrix VX7K Service Tool"))).isEmpty(); },
                                STEP_TIMEOUT_MS));
        display.xdotool({"windowfocus", "--sync", window});
        // A key pressed while its button is still disabled does nothing, so
        // each is pressed until the pack hears what it starts.
        const auto press_until = [&](const QString& keys, const std::function<bool()>& heard) {
            return QTest::qWaitFor([&] {
                display.xdotool({"key", "--clearmodifiers", keys});
                return QTest::qWaitFor(heard, 500);
            }, STEP_TIMEOUT_MS);
        };

        QVERIFY(press_until(QStringLiteral("ctrl+i"), [&] { return count("R11") == 1; }));
        QVERIFY(press_until(QStringLiteral("ctrl+t"), [&] { return count("R280") == 1; }));
        QVERIFY(press_until(QStringLiteral("ctrl+shift+l"), [&] { return count("LVERB") == 1; }));
        QVERIFY(press_until(QStringLiteral("ctrl+l"), [&] { return count("LOGREAD") > 0; }));
        QTRY_COMPARE_WITH_TIMEOUT(count("LOGREAD"), 32, STEP_TIMEOUT_MS);

        // The save dialog names the file; Enter in it saves.
        QString dialog;
        QVERIFY(press_until(QStringLiteral("ctrl+s"), [&] { return !(dialog = display.window(QStringLiteral("Save Log"))).isEmpty(); }));
        const QString path = home.filePath(QStringLiteral("pack.log"));
        display.xdotool({"windowfocus", "--sync", dialog});
        display.xdotool({"key", "--clearmodifiers", "ctrl+a"});
        display.xdotool({"type", "--delay", "5", path});
        display.xdotool({"key", "Return"});

        std::string sent;
        const auto records = simulator.log_records();
        for (int i = 1; i <= 32; ++i)
            sent += records[static_cast<std::size_t>((5 + i) % 32)];
        QTRY_COMPARE_WITH_TIMEOUT(read_file(path), sent, STEP_TIMEOUT_MS);
        QCOMPARE(program.state(), QProcess::Running);
    }

    // An identification would leave its record; with --no-history it leaves
    // no store at all, in a home that has none yet.
    void without_history_no_store_is_made()
    {
        XServer display;
        QString why;
        if (!display.start(&why))
            QSKIP(qPrintable(why));
        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator simulator(options);

        QTemporaryDir home;
        QProcessEnvironment environment = without_display();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(PACKWARDEN_PATH),
                      {"--no-history", "--port", QString::fromStdString(simulator.port_path())});
        QVERIFY(program.waitForStarted(STEP_TIMEOUT_MS));
        QString window;
        QVERIFY(QTest::qWaitFor([&] { return !(window = display.window(QStringLiteral("Kestrix VX7K Service Tool"))).isEmpty(); },
                                STEP_TIMEOUT_MS));
        display.xdotool({"windowfocus", "--sync", window});
        QVERIFY(QTest::qWaitFor([&] {
            display.xdotool({"key", "--clearmodifiers", "ctrl+i"});
            return QTest::qWaitFor([&] { return !simulator.commands().empty() && simulator.commands().back() == "R11"; }, 500);
        }, STEP_TIMEOUT_MS));
        program.terminate();
        QVERIFY(program.waitForFinished(STEP_TIMEOUT_MS));

        QDirIterator files(home.path(), {QStringLiteral("history*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
