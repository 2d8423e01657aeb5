// The device library's news of its link, with the real library and a virtual VELKOPAD: the
// cable pulled and plugged back, and the device killed and started again, each said in the
// main window's status line with the time it happened.
#include "DeviceLibTimings.h"
#include "ProgramWithDevice.h"
#include "TimeBounds.h"
#include "Wait.h"

#include <QLabel>
#include <QRegularExpression>

namespace {

using LinkNews = ProgramWithDevice;
using namespace DeviceLibTimings;

// A device that comes back is tried again within the longest wait between attempts.
const int ReconnectMs = TimeBounds::withinMs(4 * (LongestRetry + HelloTimeout));

TEST_F(LinkNews, LostAndBackAreSaidInTheStatusLineWithTheirTime)
{
    const auto panel = [this] { return window->panelText(0); };
    const auto panelColor = [this] {
        return window->findChild<QLabel *>(QStringLiteral("StatusPanel0"))
            ->palette()
            .color(QPalette::WindowText);
    };
    const QColor normal = panelColor();
    const QColor red(0xb0, 0, 0);
    // The time as the clock panel shows it, hours first.
    const QRegularExpression lost(QStringLiteral("^VELKOPAD desconectado às \\d{1,2}:\\d\\d"));
    const QRegularExpression back(QStringLiteral("^VELKOPAD reconectado às \\d{1,2}:\\d\\d"));
    // The first connection is no news.
    EXPECT_EQ(panel(), QString());

    ASSERT_TRUE(control.ok("UNPLUG"));
    EXPECT_EVENTUALLY(lost.match(panel()).hasMatch());
    EXPECT_EQ(panelColor(), red);
    // A call that fails meanwhile is named in its place.
    click("LimpaDisplay1");
    EXPECT_EQ(panel(), QStringLiteral("Falha em FormFeed: o teclado não respondeu (resultado -1)"));

    ASSERT_TRUE(control.ok("PLUG"));
    EXPECT_EVENTUALLY_WITHIN(back.match(panel()).hasMatch(), ReconnectMs);
    EXPECT_EQ(panelColor(), normal);
    // A call that succeeds leaves the news where it is.
    click("BackSpace1");
    ASSERT_TRUE(deviceShows({{"hosts", "1"}}));
    EXPECT_TRUE(back.match(panel()).hasMatch()) << panel().toStdString();

    stopDevice();
    EXPECT_EVENTUALLY(lost.match(panel()).hasMatch());
    EXPECT_EQ(panelColor(), red);
    startDevice();
    EXPECT_EVENTUALLY_WITHIN(back.match(panel()).hasMatch(), ReconnectMs);
    // The device started again was told the switches the program had set.
    EXPECT_TRUE(deviceShows({{"kbd", "1"}}));
}

} // namespace
