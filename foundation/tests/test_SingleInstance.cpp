// One process per program folder, through a lock file in that folder.

#include "TestSupport.h"
#include "uSingleInstance.h"
#include "uTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvane;
using corvane::test::TempProgramFolder;

namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, TheLockFileIsForItsOwnerAndHeldOnce) {
    TempProgramFolder home;
    const mode_t previous = umask(022);
    TSingleInstance first("CorvaneLinkData_Real");
    umask(previous);
    ASSERT_TRUE(first.Acquired()) << first.Error();
    EXPECT_EQ(first.FileName(), home.file("CorvaneLinkData_Real.lock"));
    struct stat st {};
    ASSERT_EQ(stat(first.FileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TSingleInstance second("CorvaneLinkData_Real");
    EXPECT_FALSE(second.Acquired());
    EXPECT_EQ(second.Error(), "") << "held by another: no error of its own";
}

// A lock file that cannot be opened (a folder or a link in its place, a file of another user)
// stops the program: a lock anywhere else would not keep out the runner that uses this one.
TEST(SingleInstance, ALockFileThatCannotBeOpenedIsAnErrorNamingIt) {
    TempProgramFolder home;
    const std::string lock = home.file("CorvaneLinkData_Real.lock");
    for (int place = 0; place < 2; ++place) {
        SCOPED_TRACE(place);
        fs::remove_all(lock);
        if (place == 0) {
            fs::create_directory(lock);
        } else {
            WriteFileBytes(home.file("elsewhere.lock"), "");
            fs::create_symlink(home.file("elsewhere.lock"), lock);
        }
        TSingleInstance instance("CorvaneLinkData_Real");
        EXPECT_FALSE(instance.Acquired());
        EXPECT_NE(instance.Error().find(lock), std::string::npos) << instance.Error();
    }
}

} // namespace
