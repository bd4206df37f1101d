// spwm_header's whole run on temporary files: the header only on success,
// one line on the error stream otherwise, and the name checked before any
// input is read.
#include "run_header.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// A temporary file holding `bytes`, read from the start.
std::FILE* file_of(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

// All that `file` holds.
std::string contents(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    return text;
}

// What one run gave.
struct run_result {
    int status = -1;
    std::string out;
    std::string errors;
    long input_read = -1;  // bytes of the input read
};

// Runs spwm_header with `arguments` after its name on the input `bytes`.
run_result run_with(const std::vector<const char*>& arguments,
                    const std::string& bytes)
{
    std::vector<const char*> argv = {"spwm_header"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::FILE* in = file_of(bytes);
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    run_result result;
    if (in == nullptr || out == nullptr || errors == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return result;
    }
    result.status =
        run_header(static_cast<int>(argv.size()), argv.data(), in, out, errors);
    result.input_read = std::ftell(in);
    result.out = contents(out);
    result.errors = contents(errors);
    for (std::FILE* file : {in, out, errors})
        std::fclose(file);
    return result;
}

const std::string table_3 = "sin[3]={0,216,217,}\n";

// The line end of a file that spwm_header writes with -o: CR LF on
// Windows, whose C runtime writes a text file so, as it writes standard
// output for the same header.
#ifdef _WIN32
const std::string file_line_end = "\r\n";
#else
const std::string file_line_end = "\n";
#endif

TEST(run_header, writes_the_header_under_the_name_given_or_spwm_table_n)
{
    const run_result named = run_with({"pwm"}, table_3);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.errors, "");
    EXPECT_EQ(named.out.substr(0, 65),
              "/* pwm.h: SPWM table of 3 values from 0 to 250, from "
              "spwm_table.\n");
    EXPECT_NE(named.out.find("\n0,216,217,\n};\n#endif\n\n#endif\n"),
              std::string::npos);
    const run_result unnamed = run_with({}, table_3);
    EXPECT_EQ(unnamed.status, 0);
    EXPECT_EQ(unnamed.out.substr(0, 30), "/* spwm_table_3.h: SPWM table ");
    EXPECT_NE(unnamed.out.find("\n#define SPWM_TABLE_3_LENGTH 3\n"),
              std::string::npos);
}

TEST(run_header, refuses_with_one_line_and_no_output)
{
    // Command lines that ask for nothing sound: refused before any input
    // is read.
    const struct {
        std::vector<const char*> arguments;
        const char* line;
    } wrong_lines[] = {
        {{"a", "b"}, "more than one name"},
        {{"a", "-o"}, "-o needs a file name"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-o", "a.h", "-o", "b.h"}, "-o given twice"},
        {{"-x"}, "unknown option '-x'"},
        {{"a", "--output=a.h"}, "unknown option '--output=a.h'"},
    };
    for (const auto& wrong : wrong_lines) {
        const run_result usage = run_with(wrong.arguments, table_3);
        EXPECT_EQ(usage.status, 1) << wrong.line;
        EXPECT_EQ(usage.errors, std::string("spwm_header: ") + wrong.line +
                                    " (usage: spwm_header [NAME] [-o FILE])\n");
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.input_read, 0);
    }

    // The name is refused before any input is read.
    const run_result name = run_with({"main"}, table_3);
    EXPECT_EQ(name.status, 1);
    EXPECT_EQ(name.errors,
              "spwm_header: the name 'main' is C's entry function\n");
    EXPECT_EQ(name.out, "");
    EXPECT_EQ(name.input_read, 0);

    const run_result input = run_with({"t"}, "sin[3]={0,216,}\n");
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.errors,
              "spwm_header: the table says 3 values but holds 2\n");
    EXPECT_EQ(input.out, "");
}

TEST(run_header, reports_a_write_error)
{
    // A stream open for reading alone fails the write of the header.
    const std::string path = "header_run_test.tmp";
    std::FILE* made = std::fopen(path.c_str(), "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    std::FILE* read_only = std::fopen(path.c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    std::FILE* in = file_of(table_3);
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(errors, nullptr);
    const char* const argv[] = {"spwm_header", "t"};
    EXPECT_EQ(run_header(2, argv, in, read_only, errors), 1);
    const std::string line = contents(errors);
    for (std::FILE* file : {read_only, in, errors})
        std::fclose(file);
    std::remove(path.c_str());
    EXPECT_EQ(line.substr(0, 26), "spwm_header: write error: ");
    EXPECT_GT(line.size(), 27U);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// All that the file at `path` holds; "(none)" when there is no such file.
std::string file_contents(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "(none)";
    const std::string text = contents(file);
    std::fclose(file);
    return text;
}

// Writes `bytes` to the file at `path`.
void make_file(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A folder of its own for a test of -o, empty at the start and removed
// with all it holds at the end.
struct scratch_folder {
    std::string path;
    explicit scratch_folder(const std::string& name) : path(name)
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);
    }
    ~scratch_folder()
    {
        std::filesystem::remove_all(path);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    // The path of `name` in the folder.
    std::string operator/(const std::string& name) const
    {
        return path + "/" + name;
    }
    // The names the folder holds, in order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// The permission bits of the file at `path`, as stat gives them: on
// Windows the C runtime's 0666 for a file, 0444 for a read-only one.
unsigned mode_of(const std::string& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return 01000;  // no such file: no mode the checks expect
    return static_cast<unsigned>(status.st_mode) & 0777U;
}

// This process's id, which names the partial files of a run_header here.
long own_process_id()
{
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// The end of the header of table_3 under the name t, as -o writes it.
std::string end_of_header_t()
{
    std::string expected_end;
    for (const char c : std::string("\n0,216,217,\n};\n#endif\n\n#endif\n"))
        expected_end += c == '\n' ? file_line_end : std::string(1, c);
    return expected_end;
}

// True when `text` is the header of table_3 under the name t, as -o writes
// it.
bool is_header_t(const std::string& text)
{
    const std::string end = end_of_header_t();
    return text.size() > end.size() &&
           text.substr(0, 22) == "/* t.h: SPWM table of " &&
           text.substr(text.size() - end.size()) == end;
}

TEST(run_header, writes_the_file_of_minus_o_only_when_the_header_is_whole)
{
    const scratch_folder folder("header_run_test_o");
    const std::string path = folder / "t.h";
    make_file(path, "old header\n");

    // A refused table, a cut one and a refused name leave the old file, and
    // no other file beside it.
    const struct {
        std::vector<const char*> arguments;
        std::string input;
    } refused[] = {
        {{"t", "-o", path.c_str()}, "sin[3]={0,216,}\n"},
        {{"-o", path.c_str(), "t"}, "sin[41]={0,19,38,"},
        {{"-o", path.c_str(), "main"}, table_3},
    };
    for (const auto& run : refused) {
        const run_result result = run_with(run.arguments, run.input);
        EXPECT_EQ(result.status, 1) << run.input;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(file_contents(path), "old header\n") << run.input;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
    }

    // A whole table replaces it, in the name's order or the other, and
    // nothing goes to standard output; no other file is left beside it.
    for (const auto& arguments :
         {std::vector<const char*>{"t", "-o", path.c_str()},
          std::vector<const char*>{"-o", path.c_str(), "t"}}) {
        const run_result made = run_with(arguments, table_3);
        EXPECT_EQ(made.status, 0);
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(made.errors, "");
        const std::string header = file_contents(path);
        EXPECT_EQ(header.substr(0, 22), "/* t.h: SPWM table of ");
        const std::string expected_end = end_of_header_t();
        ASSERT_GE(header.size(), expected_end.size());
        EXPECT_EQ(header.substr(header.size() - expected_end.size()),
                  expected_end);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
        make_file(path, "old header\n");
    }
}

TEST(run_header, minus_o_leaves_partial_files_of_killed_runs_alone)
{
    // Partial files that killed runs left: a hundred numbered ones, and two
    // of a run whose process had this one's id.  None blocks the run, and
    // none is touched.
    const scratch_folder folder("header_run_test_stale");
    const std::string path = folder / "t.h";
    const std::string own = "t.h." + std::to_string(own_process_id());
    // (Wine's process ids are small: the id may be one of the hundred.)
    std::set<std::string> stale = {own + ".partial", own + ".2.partial"};
    for (int k = 1; k <= 100; ++k)
        stale.insert("t.h." + std::to_string(k) + ".partial");
    for (const std::string& name : stale)
        make_file(folder / name, "killed run " + name + "\n");
    const run_result made = run_with({"t", "-o", path.c_str()}, table_3);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.errors, "");
    EXPECT_TRUE(is_header_t(file_contents(path)));
    for (const std::string& name : stale)
        EXPECT_EQ(file_contents(folder / name), "killed run " + name + "\n");
    std::set<std::string> expected = stale;
    expected.insert("t.h");
    EXPECT_EQ(folder.names(),
              std::vector<std::string>(expected.begin(), expected.end()));
}

#ifndef _WIN32
// Sets the umask for the life of the object, then puts the old one back.
struct umask_set {
    mode_t old;
    explicit umask_set(mode_t mask) : old(umask(mask)) {}
    ~umask_set()
    {
        umask(old);
    }
    umask_set(const umask_set&) = delete;
    umask_set& operator=(const umask_set&) = delete;
};

TEST(run_header, minus_o_gives_the_modes_of_the_file_replaced_or_of_a_new_one)
{
    const scratch_folder folder("header_run_test_modes");
    const std::string path = folder / "t.h";
    // A file replaced keeps its modes, narrower or wider than the umask
    // would give, under either umask.
    for (const mode_t mask : {022U, 077U}) {
        const umask_set masked(mask);
        for (const unsigned mode :
             {0600U, 0640U, 0644U, 0664U, 0666U, 0700U, 0755U, 0604U}) {
            make_file(path, "old header\n");
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            EXPECT_EQ(run_with({"t", "-o", path.c_str()}, table_3).status, 0);
            EXPECT_TRUE(is_header_t(file_contents(path)));
            EXPECT_EQ(mode_of(path), mode) << std::oct << mode << " " << mask;
            EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
        }
    }
    // A new file: 0666 less the umask, as > makes it.
    const struct {
        mode_t mask;
        unsigned mode;
    } new_files[] = {
        {022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {0277, 0400}};
    for (const auto& c : new_files) {
        std::filesystem::remove(path);
        const umask_set masked(c.mask);
        EXPECT_EQ(run_with({"t", "-o", path.c_str()}, table_3).status, 0);
        EXPECT_TRUE(is_header_t(file_contents(path)));
        EXPECT_EQ(mode_of(path), c.mode) << std::oct << c.mask;
    }
    // A read-only file: root, whose > writes it, replaces it and keeps it
    // read-only; any other user is refused, as by >.  The run as another
    // user is in header_fault_test.py.
    std::filesystem::remove(path);
    make_file(path, "old header\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const run_result read_only = run_with({"t", "-o", path.c_str()}, table_3);
    if (geteuid() == 0) {
        EXPECT_EQ(read_only.status, 0);
        EXPECT_TRUE(is_header_t(file_contents(path)));
    } else {
        EXPECT_EQ(read_only.errors, "spwm_header: cannot write " + path +
                                        ": Permission denied\n");
        EXPECT_EQ(file_contents(path), "old header\n");
    }
    EXPECT_EQ(mode_of(path), 0444U);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
}

TEST(run_header, minus_o_follows_links_to_the_file_they_name)
{
    const scratch_folder folder("header_run_test_links");
    std::filesystem::create_directory(folder / "sub");
    const std::string absolute =
        std::filesystem::absolute(folder / "t.h").string();
    // Each case: its links (name, text), the name given to -o, and the
    // file that must get the header.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;
        const char* given;
        const char* written;
    } cases[] = {
        {"a link", {{"l", "t.h"}}, "l", "t.h"},
        {"a chain",
         {{"l3", "l2"}, {"l2", "sub/l1"}, {"sub/l1", "../t.h"}},
         "l3",
         "t.h"},
        {"from a folder", {{"sub/l", "../t.h"}}, "sub/l", "t.h"},
        {"absolute", {{"l", absolute}}, "l", "t.h"},
        {"dangling", {{"l", "new.h"}}, "l", "new.h"},
        {"dangling into a folder", {{"l", "sub/new.h"}}, "l", "sub/new.h"},
        {"a chain to no file", {{"l2", "l1"}, {"l1", "new.h"}}, "l2", "new.h"},
    };
    for (const auto& c : cases) {
        const umask_set masked(022);
        make_file(folder / "t.h", "old header\n");
        ASSERT_EQ(chmod((folder / "t.h").c_str(), 0640), 0);
        for (const auto& link : c.links)
            std::filesystem::create_symlink(link.second, folder / link.first);
        const std::string given = folder / c.given;
        const run_result made = run_with({"t", "-o", given.c_str()}, table_3);
        EXPECT_EQ(made.status, 0) << c.what;
        EXPECT_EQ(made.errors, "") << c.what;
        const std::string written = folder / c.written;
        EXPECT_TRUE(is_header_t(file_contents(written))) << c.what;
        EXPECT_EQ(mode_of(written),
                  c.written == std::string("t.h") ? 0640U : 0644U)
            << c.what;
        // The links are still links, with their text, and nothing else is
        // left in either folder.
        for (const auto& link : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / link.first))
                << c.what;
            EXPECT_EQ(
                std::filesystem::read_symlink(folder / link.first).string(),
                link.second)
                << c.what;
            std::filesystem::remove(folder / link.first);
        }
        std::filesystem::remove(folder / "new.h");
        std::filesystem::remove(folder / "sub/new.h");
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"sub", "t.h"}))
            << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(folder / "sub")) << c.what;
    }

    // Links that end at no file -o may replace: refused, nothing made.
    // The file that is not a regular one is a FIFO of the test's own, not
    // a device: a fault that replaced it, run as root, would replace the
    // machine's /dev/null.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    const struct {
        std::vector<std::pair<std::string, std::string>> links;
        const char* why;
    } refused[] = {
        {{{"l", "l"}}, "Too many levels of symbolic links"},
        {{{"l", "m"}, {"m", "l"}}, "Too many levels of symbolic links"},
        {{{"l", "sub"}}, "Is a directory"},
        {{{"l", "t.h/x"}}, "Not a directory"},
        {{{"l", "fifo"}}, "not a regular file"},
    };
    for (const auto& c : refused) {
        for (const auto& link : c.links)
            std::filesystem::create_symlink(link.second, folder / link.first);
        const std::string given = folder / "l";
        const run_result result = run_with({"t", "-o", given.c_str()}, table_3);
        EXPECT_EQ(result.status, 1) << c.why;
        EXPECT_EQ(result.errors,
                  "spwm_header: cannot write " + given + ": " + c.why + "\n");
        for (const auto& link : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / link.first))
                << c.why;
            std::filesystem::remove(folder / link.first);
        }
        EXPECT_EQ(file_contents(folder / "t.h"), "old header\n") << c.why;
        EXPECT_EQ(folder.names(),
                  (std::vector<std::string>{"fifo", "sub", "t.h"}))
            << c.why;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "fifo"));
}
#else
TEST(run_header, minus_o_makes_no_file_read_only_and_refuses_a_read_only_one)
{
    const scratch_folder folder("header_run_test_modes");
    const std::string path = folder / "t.h";
    // A new file and a file replaced are not read-only, as > leaves them.
    EXPECT_EQ(run_with({"t", "-o", path.c_str()}, table_3).status, 0);
    EXPECT_TRUE(is_header_t(file_contents(path)));
    EXPECT_EQ(mode_of(path), 0666U);
    EXPECT_EQ(run_with({"t", "-o", path.c_str()}, table_3).status, 0);
    EXPECT_EQ(mode_of(path), 0666U);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
    // A read-only file is refused, as > refuses it ("Access is denied"),
    // and stays as it was.
    make_file(path, "old header\n");
    ASSERT_EQ(_chmod(path.c_str(), _S_IREAD), 0);
    const run_result read_only = run_with({"t", "-o", path.c_str()}, table_3);
    EXPECT_EQ(read_only.status, 1);
    EXPECT_EQ(read_only.errors,
              "spwm_header: cannot write " + path + ": Permission denied\n");
    EXPECT_EQ(file_contents(path), "old header\n");
    EXPECT_EQ(mode_of(path), 0444U);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
    ASSERT_EQ(_chmod(path.c_str(), _S_IREAD | _S_IWRITE), 0);
}

TEST(run_header, minus_o_removes_its_file_when_the_move_fails)
{
    // A file held open without leave to delete it cannot be replaced: the
    // header is written, its move fails, and the partial file goes.
    const scratch_folder folder("header_run_test_move");
    const std::string path = folder / "t.h";
    make_file(path, "old header\n");
    std::FILE* const held = std::fopen(path.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    const run_result result = run_with({"t", "-o", path.c_str()}, table_3);
    std::fclose(held);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "spwm_header: cannot write " + path + ": Permission denied\n");
    EXPECT_EQ(file_contents(path), "old header\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"t.h"});
}
#endif

TEST(run_header, says_why_the_file_of_minus_o_cannot_be_written)
{
    const run_result result =
        run_with({"t", "-o", "no_such_folder/t.h"}, table_3);
    EXPECT_EQ(result.status, 1);
    const std::string start = "spwm_header: cannot write no_such_folder/t.h: ";
    EXPECT_EQ(result.errors.substr(0, start.size()), start);
    EXPECT_GT(result.errors.size(), start.size() + 1);
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1);
    EXPECT_EQ(file_contents("no_such_folder/t.h"), "(none)");
}

}  // namespace
