// s.ini as whatever may lie beside the program: binary, huge, a directory,
// endless lines. The reader and orvane-settings show never crash or hang, and
// a file cut short by the size limit still gives what stands before the cut.
#include "ChildProcess.h"
#include "Paths.h"

#include "settings/SiteSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace badinput {
namespace {

// The demo site's lines, coded as s.ini carries them.
const std::string GoodIni = "[tamberly]\ndefault=demo\n\n[demo]\n"
                            "url=zx,cv,cv,bn,df,gh,gh,w,e,i,as,q,as,q,as,w,df,o,q,o,e,gh,\n";
const std::string GoodUrl = "http://127.0.0.1:8082/";

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

struct BadFile {
    const char* name;
    std::string content;     // written as s.ini (unless a directory)
    bool directory = false;  // s.ini is a directory
    std::string expectedUrl; // what the reader must still find
};

// Test names and messages show the case, not megabytes of content.
void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.name;
}

class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/orvane-badini-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string ExePath() const { return path_.string() + "/"; }
    void Put(const BadFile& file) const {
        if (file.directory) {
            fs::create_directory(path_ / "s.ini");
            std::ofstream(path_ / "s.ini" / "s.ini") << GoodIni;
            return;
        }
        std::ofstream(path_ / "s.ini", std::ios::binary) << file.content;
    }

  private:
    fs::path path_;
};

std::vector<BadFile> Cases() {
    const std::string binary = RandomBytes(256 * 1024, 1);
    std::string nulInside = GoodIni;
    nulInside.insert(5, std::string(3, '\0'));
    return {
        {"Binary", binary, false, ""},
        {"BinaryAfterGoodLines", GoodIni + binary, false, GoodUrl},
        {"HugeAfterGoodLines", GoodIni + std::string(40u << 20, 'x'), false, GoodUrl},
        {"HugeOneLine", "[tamberly]\ndefault=" + std::string(8u << 20, 'a'), false, ""},
        {"HugeValueInSite", "[tamberly]\ndefault=demo\n[demo]\nurl=" + std::string(3u << 20, ','), false, ""},
        {"ManyLines", std::string(2u << 20, '\n') + GoodIni, false, ""},
        {"NulBytes", nulInside, false, ""},
        {"Empty", "", false, ""},
        {"Directory", "", true, ""},
    };
}

class BadSettingsFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSettingsFile, ReaderAndToolSurvive) {
    const BadFile& file = GetParam();
    Folder folder;
    folder.Put(file);

    const settings::SiteSettings site = settings::ReadSiteSettings(folder.ExePath());
    EXPECT_EQ(site.BaseUrl, file.expectedUrl);
    EXPECT_LE(site.BaseUrl.size(), settings::IniFile::MaxValueLength);
    for (std::size_t i = 1; i < site.ServerList.size(); ++i)
        EXPECT_FALSE(site.ServerList[i].empty());

    const testsupport::RunResult run =
        testsupport::RunToEnd(testsupport::DistPath(std::string("orvane-settings")),
                              {"show", folder.ExePath()}, std::chrono::seconds(60));
    EXPECT_TRUE(run.exit.exited) << "signal " << run.exit.signal;
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(run.out.rfind("url=" + file.expectedUrl + "\n", 0), 0u) << run.out.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace badinput
