#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// A FIFO or device opened as a level file would block or read forever; a directory reads as
// nothing. Each is refused at once, with a reason.
TEST(ReadWholeFile, RefusesAnythingButARegularFileWithoutBlocking) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.grf").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.Path(), "not a regular file (a directory)"},
        {dir.File("fifo.grf"), "not a regular file (a FIFO)"},
        {"/dev/null", "not a regular file (a device)"},
        {dir.File("missing.grf"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes{1};
        std::string why;
        EXPECT_FALSE(ReadWholeFile(c.path, bytes, &why));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        BlockContainer container;
        EXPECT_FALSE(container.Load(c.path));
        EXPECT_NE(container.LastError().find(c.reason), std::string::npos) << container.LastError();
    }
}

}  // namespace
}  // namespace korvex
