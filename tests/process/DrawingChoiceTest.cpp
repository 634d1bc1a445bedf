// How the engine draws: software where the machine has no GPU device, with
// the GL driver left unloaded; GL where it has one; and the toolkit's own
// variables, when set, always win, which is how the GL path is taken on a
// machine without a GPU device.
#include "app/DrawingChoice.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct ChoiceCase {
    const char* label;
    bool gpu;
    const char* quickBackend;
    const char* xcbGl;
    const char* wantBackend; // "" leaves the variable as it is
    const char* wantXcbGl;
};

const ChoiceCase Cases[] = {
    {"no_gpu_defaults_to_software", false, "", "", "software", "none"},
    {"gpu_leaves_all", true, "", "", "", ""},
    {"gpu_with_software_asked_leaves_all", true, "software", "", "", ""},
    {"no_gpu_gl_asked_on_x11", false, "rhi", "xcb_glx", "", ""},
    {"no_gpu_gl_asked_wayland", false, "rhi", "", "", ""},
    {"no_gpu_software_asked", false, "software", "", "", "none"},
    {"no_gpu_own_integration_kept", false, "", "xcb_egl", "software", ""},
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, Table) {
    const ChoiceCase& c = GetParam();
    const DrawingChoice choice = ChooseDrawing(c.gpu, c.quickBackend, c.xcbGl);
    EXPECT_EQ(choice.quickBackend, QByteArray(c.wantBackend));
    EXPECT_EQ(choice.xcbGlIntegration, QByteArray(c.wantXcbGl));
}

INSTANTIATE_TEST_SUITE_P(Cases, Choice, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(GpuDevice, ARenderNodeCountsAndNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(HasGpuDevice(dir.path()));
    EXPECT_FALSE(HasGpuDevice(dir.path() + QStringLiteral("/missing")));
    // Render nodes are device files: a FIFO stands in for one (a special
    // file, as a device is), a plain file of the same name does not count.
    QFile plain(dir.path() + QStringLiteral("/renderD129"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(HasGpuDevice(dir.path())) << "a plain file is no device";
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/card0")).constData(), 0600), 0);
    EXPECT_FALSE(HasGpuDevice(dir.path())) << "a display card alone gives the engine no render node";
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/renderD128")).constData(), 0600), 0);
    EXPECT_TRUE(HasGpuDevice(dir.path()));
}

} // namespace
