// SPDX-License-Identifier: Apache-2.0
// The real packwarden program: its command line, and its window on an X
// server of its own (Xvfb), driven by its keyboard shortcuts as a
// technician would, against the simulated console.
#include <QtTest>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>

#include "framewell/base_application.hpp"
#include "sim_commands.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using servicepane_test::commands_starting;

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
    bool start(QString* why, const QString& screen = QStringLiteral("1280x1024"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool_.isEmpty()) {
            *why = QStringLiteral("Xvfb or xdotool is not installed (scripts/setup installs both)");
            return false;
        }
        // A server that cannot be reached is started anew: on a loaded
        // machine packwarden once could not connect to the display Xvfb had
        // just named.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (start_once(xvfb, screen) && reachable())
                return true;
            stop();
        }
        *why = QStringLiteral("Xvfb did not start, or could not be reached");
        return false;
    }

    ~XServer() { stop(); }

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

    // The same, waited for as long as a step may take; empty if it never shows.
    QString wait_for_window(const QString& title) const
    {
        QString found;
        (void)QTest::qWaitFor([&] { return !(found = window(title)).isEmpty(); }, STEP_TIMEOUT_MS);
        return found;
    }

private:
    // Xvfb picks a free display and names it on the descriptor given.
    bool start_once(const QString& xvfb, const QString& screen)
    {
        server_.start(xvfb, {"-displayfd", "1", "-screen", "0", screen + QStringLiteral("x24"), "-nolisten", "tcp"});
        if (!server_.waitForStarted(STEP_TIMEOUT_MS) ||
            !QTest::qWaitFor([this] { return server_.canReadLine(); }, STEP_TIMEOUT_MS))
            return false;
        name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
        return true;
    }

    bool reachable() const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name_);
        process.setProcessEnvironment(environment);
        process.start(xdotool_, {"getdisplaygeometry"});
        return process.waitForFinished(STEP_TIMEOUT_MS) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        server_.waitForFinished(STEP_TIMEOUT_MS);
    }

    QProcess server_;
    QString xdotool_;
    QString name_;
};

// packwarden on `display`, with a home, data, settings and runtime folder
// of its own under `home`, and `extra` in its environment.
void start_program(QProcess& program, const XServer& display, const QTemporaryDir& home, const QStringList& arguments,
                   const std::map<QString, QString>& extra = {})
{
    QProcessEnvironment environment = without_display();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    for (const auto& [name, value] : extra)
        environment.insert(name, value);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // On a loaded machine packwarden has been seen to fail to connect to the
    // X server that xdotool had just reached, and to end at once: such a
    // start is made again. A window that lives two seconds has its display.
    for (int attempt = 1;; ++attempt) {
        program.start(QStringLiteral(PACKWARDEN_PATH), arguments);
        if (!program.waitForStarted(STEP_TIMEOUT_MS) || attempt == 3 ||
            !QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; }, 2000))
            return;
    }
}

// The real window's start, as every window case opens it: an X server of
// its own, a home of its own, then packwarden on them until its main window
// shows; the program ends with the case.
class RealWindow {
public:
    static constexpr const char* TITLE = "Kestrix VX7K Service Tool";

    ~RealWindow()
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        program.waitForFinished(STEP_TIMEOUT_MS);
    }

    // Empty once the X server runs; else why not, and the case is skipped.
    QString start_display(const QString& screen = QStringLiteral("1280x1024"))
    {
        QString why;
        return display.start(&why, screen) ? QString() : why;
    }

    // packwarden with `arguments`, and `extra` in its environment; true once
    // its window shows.
    bool open(const QStringList& arguments, const std::map<QString, QString>& extra = {})
    {
        start_program(program, display, home, arguments, extra);
        return program.waitForStarted(STEP_TIMEOUT_MS) &&
               !(window = display.wait_for_window(QString::fromLatin1(TITLE))).isEmpty();
    }

    // `keys` pressed in `target` (the main window unless named).
    void key_in(const QString& target, const QString& keys) const
    {
        display.xdotool({"windowfocus", "--sync", target});
        display.xdotool({"key", "--clearmodifiers", keys});
    }
    void key_in(const QString& keys) const { key_in(window, keys); }

    XServer display;
    QTemporaryDir home;
    QProcess program;
    QString window;
};

// `keys` in `window` until the page file chooser comes up, then `path`
// typed into it and Enter.
bool choose_page_file(const XServer& display, const QString& window, const QString& keys, const QString& path)
{
    QString dialog;
    const bool shown = QTest::qWaitFor([&] {
        display.xdotool({"windowfocus", "--sync", window});
        display.xdotool({"key", "--clearmodifiers", keys});
        return QTest::qWaitFor([&] { return !(dialog = display.window(QStringLiteral("Choose a Page File"))).isEmpty(); }, 500);
    }, STEP_TIMEOUT_MS);
    if (!shown)
        return false;
    display.xdotool({"windowfocus", "--sync", dialog});
    display.xdotool({"key", "--clearmodifiers", "ctrl+a"});
    display.xdotool({"type", "--delay", "5", path});
    display.xdotool({"key", "Return"});
    return true;
}

// The colour in `area` of `image` that stands out most from `ground`, as
// the lettering of a text does from its background.
QColor most_apart(const QImage& image, const QRect& area, const QColor& ground,
                  const std::function<bool(const QColor&)>& counts = {})
{
    QColor best = ground;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if ((!counts || counts(colour)) &&
                framewell::contrast_ratio(colour, ground) > framewell::contrast_ratio(best, ground))
                best = colour;
        }
    }
    return best;
}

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
        RealWindow real;
        if (const QString why = real.start_display(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const XServer& display = real.display;

        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator simulator(options);
        const auto count = [&simulator](const std::string& prefix) { return commands_starting(simulator, prefix); };

        QVERIFY(real.open({"--port", QString::fromStdString(simulator.port_path())}));
        display.xdotool({"windowfocus", "--sync", real.window});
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
        const QString path = real.home.filePath(QStringLiteral("pack.log"));
        display.xdotool({"windowfocus", "--sync", dialog});
        display.xdotool({"key", "--clearmodifiers", "ctrl+a"});
        display.xdotool({"type", "--delay", "5", path});
        display.xdotool({"key", "Return"});

        std::string sent;
        const auto records = simulator.log_records();
        for (int i = 1; i <= 32; ++i)
            sent += records[static_cast<std::size_t>((5 + i) % 32)];
        QTRY_COMPARE_WITH_TIMEOUT(read_file(path), sent, STEP_TIMEOUT_MS);
        QCOMPARE(real.program.state(), QProcess::Running);
    }

    // An identification would leave its record; with --no-history it leaves
    // no store at all, in a home that has none yet.
    void without_history_no_store_is_made()
    {
        RealWindow real;
        if (const QString why = real.start_display(); !why.isEmpty())
            QSKIP(qPrintable(why));
        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator simulator(options);

        QVERIFY(real.open({"--no-history", "--port", QString::fromStdString(simulator.port_path())}));
        QVERIFY(QTest::qWaitFor([&] {
            real.key_in(QStringLiteral("ctrl+i"));
            return QTest::qWaitFor([&] { return !simulator.commands().empty() && simulator.commands().back() == "R11"; }, 500);
        }, STEP_TIMEOUT_MS));
        real.program.terminate();
        QVERIFY(real.program.waitForFinished(STEP_TIMEOUT_MS));

        QDirIterator files(real.home.path(), {QStringLiteral("history*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }

    // A 1366x768 laptop screen at 125%: the window opens inside it, and the
    // service area's controls work there, reached by keyboard (what does
    // not fit scrolls inside the window).
    void window_fits_a_laptop_screen_at_125_percent()
    {
        RealWindow real;
        if (const QString why = real.start_display(QStringLiteral("1366x768")); !why.isEmpty())
            QSKIP(qPrintable(why));
        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator simulator(options);
        QVERIFY(real.open({"--port", QString::fromStdString(simulator.port_path()), "--no-history"},
                          {{"QT_SCALE_FACTOR", "1.25"}}));
        const auto inside_the_screen = [&] {
            std::map<QString, int> geometry;
            for (const QString& line : real.display.xdotool({"getwindowgeometry", "--shell", real.window}).split('\n'))
                geometry[line.section('=', 0, 0)] = line.section('=', 1).toInt();
            return geometry["WIDTH"] > 0 && geometry["X"] >= 0 && geometry["Y"] >= 0 &&
                   geometry["X"] + geometry["WIDTH"] <= 1366 && geometry["Y"] + geometry["HEIGHT"] <= 768;
        };
        QVERIFY(inside_the_screen());
        const auto key_in = [&real](const QString& keys) { real.key_in(keys); };
        const auto sent = [&simulator](const std::string& command) {
            const std::vector<std::string> commands = simulator.commands();
            return std::find(commands.begin(), commands.end(), command) != commands.end();
        };
        QVERIFY(QTest::qWaitFor([&] {
            key_in(QStringLiteral("ctrl+i"));
            return QTest::qWaitFor([&] { return sent("R11"); }, 500);
        }, STEP_TIMEOUT_MS));
        // The log's tab, at the bottom of the service area, and the console below it.
        QVERIFY(QTest::qWaitFor([&] {
            key_in(QStringLiteral("alt+3"));
            key_in(QStringLiteral("ctrl+l"));
            return QTest::qWaitFor([&] { return sent("LOG"); }, 1000);
        }, STEP_TIMEOUT_MS));
        key_in(QStringLiteral("F12"));
        QTest::qWait(500);
        QVERIFY(inside_the_screen());
    }

    // Esc during the page transfer asks first; Enter takes the default,
    // "Go On", and the transfer goes on to its end.
    void esc_during_a_transfer_asks_and_go_on_keeps_it_going()
    {
        RealWindow real;
        if (const QString why = real.start_display(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const XServer& display = real.display;
        vx7ksim::Options options;
        options.register_port = false;
        options.latency = std::chrono::milliseconds(20);
        options.erase_time = std::chrono::milliseconds(0);
        options.report_erase_total = true;
        vx7ksim::Simulator simulator(options);
        const auto count = [&simulator](const std::string& prefix) { return commands_starting(simulator, prefix); };
        const QString pages = real.home.filePath(QStringLiteral("image.pages"));
        {
            std::ofstream out(pages.toStdString(), std::ios::binary);
            for (int i = 0; i < 150; ++i)
                out << "PAGE " << i << "\n";
        }
        QVERIFY(real.open({"--port", QString::fromStdString(simulator.port_path()), "--no-history"}));
        const QString& window = real.window;
        const auto key_in = [&real](const QString& target, const QString& keys) { real.key_in(target, keys); };
        QVERIFY(QTest::qWaitFor([&] {
            key_in(window, QStringLiteral("ctrl+i"));
            return QTest::qWaitFor([&] { return count("R11") == 1; }, 500);
        }, STEP_TIMEOUT_MS));
        QVERIFY(choose_page_file(display, window, QStringLiteral("ctrl+u"), pages));
        // The confirmation's own key: Alt+E, "Erase and Update".
        QString dialog = display.wait_for_window(QStringLiteral("Update Firmware"));
        QVERIFY(!dialog.isEmpty());
        key_in(dialog, QStringLiteral("alt+e"));
        QTRY_VERIFY_WITH_TIMEOUT(count("FLASH->WRITE_PAGE") >= 5, STEP_TIMEOUT_MS);

        key_in(window, QStringLiteral("Escape"));
        dialog = display.wait_for_window(QStringLiteral("Stop Firmware Update"));
        QVERIFY(!dialog.isEmpty());
        const int written = count("FLASH->WRITE_PAGE");
        QVERIFY(written < 150);
        key_in(dialog, QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(display.window(QStringLiteral("Stop Firmware Update")).isEmpty(), STEP_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(count("RESET"), 1, STEP_TIMEOUT_MS);
        QCOMPARE(count("FLASH->WRITE_PAGE"), 150);
        QCOMPARE(real.program.state(), QProcess::Running);
    }

    // A pack without firmware, which answers only its bootloader, recovered
    // from the failed identification to an identified pack by keyboard alone: Recover
    // Firmware's key, the page file typed, the question's own key.
    void recovery_from_a_failed_identification_by_keyboard()
    {
        RealWindow real;
        if (const QString why = real.start_display(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const XServer& display = real.display;
        vx7ksim::Options options;
        options.register_port = false;
        options.erase_time = std::chrono::milliseconds(0);
        options.report_erase_total = true;
        // Only the bootloader answers until an update completes.
        options.no_firmware = vx7ksim::NoFirmware::CommandError;
        vx7ksim::Simulator simulator(options);
        const auto count = [&simulator](const std::string& prefix) { return commands_starting(simulator, prefix); };
        const QString pages = real.home.filePath(QStringLiteral("image.pages"));
        std::ofstream(pages.toStdString(), std::ios::binary) << "PAGE 0\nPAGE 1\nPAGE 2\n";
        QVERIFY(real.open({"--port", QString::fromStdString(simulator.port_path())}));
        const QString& window = real.window;
        const auto key_in = [&real](const QString& target, const QString& keys) { real.key_in(target, keys); };
        // "No Battery Connected"; Esc closes it, as Enter would press "Show Details...".
        QString box;
        QVERIFY(QTest::qWaitFor([&] {
            key_in(window, QStringLiteral("ctrl+i"));
            return QTest::qWaitFor([&] { return !(box = display.window(QStringLiteral("Info"))).isEmpty(); }, 2500);
        }, STEP_TIMEOUT_MS));
        QCOMPARE(count("R11"), 0);
        QVERIFY(!simulator.has_firmware());
        QVERIFY(QTest::qWaitFor([&] {
            key_in(box, QStringLiteral("Escape"));
            return QTest::qWaitFor([&] { return display.window(QStringLiteral("Info")).isEmpty(); }, 500);
        }, STEP_TIMEOUT_MS));

        QVERIFY(choose_page_file(display, window, QStringLiteral("ctrl+shift+u"), pages));
        // The bootloader answered before the question came; nothing is erased yet.
        const QString dialog = display.wait_for_window(QStringLiteral("Recover Firmware"));
        QVERIFY(!dialog.isEmpty());
        QVERIFY(count("R5") > 0);
        QCOMPARE(count("FLASH->ERASE"), 0);
        key_in(dialog, QStringLiteral("alt+e"));

        QTRY_COMPARE_WITH_TIMEOUT(simulator.pages(), (std::vector<std::string>{"PAGE 0", "PAGE 1", "PAGE 2"}),
                                  STEP_TIMEOUT_MS);
        // The restart, then the usual identification, to its last read.
        QTRY_COMPARE_WITH_TIMEOUT(count("R11"), 1, STEP_TIMEOUT_MS);
        QCOMPARE(count("RESET"), 1);
        QVERIFY(simulator.has_firmware());
        QVERIFY(display.window(QStringLiteral("Info")).isEmpty());
        QCOMPARE(real.program.state(), QProcess::Running);
    }

    // On a dark desktop (a KDE colour scheme read by Qt's own KDE theme)
    // the window's texts, and the red of a failure, stand out from the
    // dark window as well as on a light one.
    void texts_read_on_a_dark_desktop()
    {
        RealWindow real;
        if (const QString why = real.start_display(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const XServer& display = real.display;
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (import.isEmpty())
            QSKIP("ImageMagick's import is not installed (scripts/setup installs it)");
        QVERIFY(QDir().mkpath(real.home.filePath(QStringLiteral("config"))));
        {
            std::ofstream scheme(real.home.filePath(QStringLiteral("config/kdeglobals")).toStdString());
            scheme << "[Colors:Window]\nBackgroundNormal=35,38,41\nForegroundNormal=234,236,238\n"
                      "[Colors:View]\nBackgroundNormal=27,30,32\nForegroundNormal=234,236,238\n"
                      "[Colors:Button]\nBackgroundNormal=49,54,59\nForegroundNormal=234,236,238\n"
                      "[Colors:Selection]\nBackgroundNormal=61,174,233\nForegroundNormal=255,255,255\n"
                      "[Colors:Tooltip]\nBackgroundNormal=49,54,59\nForegroundNormal=234,236,238\n";
        }
        QVERIFY(real.open({"--port", "/dev/vx7k-no-such-port", "--no-history"},
                          {{"QT_QPA_PLATFORMTHEME", "kde"}, {"KDE_SESSION_VERSION", "5"}}));
        const QString& window = real.window;
        // The port cannot be opened: the box, then its reason in red under the port line.
        QString box;
        QVERIFY(QTest::qWaitFor([&] {
            display.xdotool({"windowfocus", "--sync", window});
            display.xdotool({"key", "--clearmodifiers", "ctrl+i"});
            return QTest::qWaitFor([&] { return !(box = display.window(QStringLiteral("Info"))).isEmpty(); }, 500);
        }, STEP_TIMEOUT_MS));
        // Enter takes OK, not "Show Details...". A key that comes before the
        // box takes the focus is lost: pressed until it closes.
        QVERIFY(QTest::qWaitFor([&] {
            display.xdotool({"windowfocus", "--sync", box});
            display.xdotool({"key", "Return"});
            return QTest::qWaitFor([&] { return display.window(QStringLiteral("Info")).isEmpty(); }, 500);
        }, STEP_TIMEOUT_MS));

        const QString shot = real.home.filePath(QStringLiteral("window.png"));
        // The identification area's places, below the menu bar (some 20 to
        // 30 pixels, by the font), in a header that starts above its port's
        // row (y 90).
        const int below_menu = 40;
        const int header = -90;
        const QRect failure_line(370, 136 + header, 400, 28 + below_menu);
        const auto red = [](const QColor& c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
        QImage image;
        QColor ground;
        // Grabbed until the red line is there: it comes with a refresh run.
        QVERIFY(QTest::qWaitFor([&] {
            QProcess::execute(import, {"-display", display.name(), "-window", window, shot});
            image = QImage(shot);
            if (image.isNull())
                return false;
            ground = image.pixelColor(10, 250);  // nothing drawn there
            return red(most_apart(image, failure_line, ground, red));
        }, STEP_TIMEOUT_MS));
        QVERIFY2(ground.lightness() < 60, qPrintable(ground.name()));
        const struct {
            const char* what;
            QRect area;
        } texts[] = {{"Select Serial Port:", {20, 96 + header, 150, 26 + below_menu}},
                     {"Identify Battery:", {20, 136 + header, 150, 26 + below_menu}},
                     // Beside the tabs, with Console and About.
                     {"the tabs' hint", {image.width() - 560, 150, 540, 30 + below_menu}}};
        for (const auto& text : texts) {
            const double contrast = framewell::contrast_ratio(most_apart(image, text.area, ground), ground);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(text.what).arg(contrast)));
        }
        const QColor failure = most_apart(image, failure_line, ground, red);
        QVERIFY2(framewell::contrast_ratio(failure, ground) >= 4.5, qPrintable(failure.name()));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
