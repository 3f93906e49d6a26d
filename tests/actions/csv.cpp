// CSV macro data: loading, rows and fields, the row commands, the bounds,
// and the macro error tests of class 'p'.
#include "macrosession.h"

#include "support/peers.h"

#include <fstream>

namespace {

struct Csv : MacroSession {
    testpeers::TempDir dir;
    void SetUp() override
    {
        MacroSession::SetUp();
        // The session's folder, as ('F','Y') and ('F','y') set it.
        queue({{'F', 'y'}});
        queuetext(std::to_string(folderidforpath(dir.path)));
        queue({{' ', 0}});
        token_service();
    }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << bytes;
    }
    // ('F', 0xA2) with the file name, then one pass.
    void load(const std::string& name)
    {
        queue({{'F', 0xA2}});
        queuetext(name);
        queue({{' ', 0}});
        token_service();
    }
    const CsvData& data() const { return *s->macros.csv; }
    std::string run(std::initializer_list<Action> actions)
    {
        queue(actions);
        token_service();
        return take();
    }
};

} // namespace

TEST_F(Csv, RowsAndFields)
{
    write("d.csv", "a,b,c\r1,2,3\r");
    load("d.csv");
    ASSERT_EQ(data().rows, 2);
    EXPECT_EQ(run({{'p', '1'}, {0xA2, 2}}), "b");
    EXPECT_EQ(run({{'p', '+'}, {0xA2, 2}}), "2");
    EXPECT_EQ(run({{0xA2, 0}}), "d.csv");
    s->queue.macroerror = 0;
    EXPECT_EQ(run({{0xA2, 4}}), ""); // no fourth field
    EXPECT_EQ(s->queue.macroerror, 1);
}

TEST_F(Csv, PastTheLastRow)
{
    write("d.csv", "a\rb\r");
    load("d.csv");
    EXPECT_EQ(run({{'p', '+'}, {'p', '+'}, {0xA2, 1}}), "");
    // ('p','.') past the end stops the macro: the literal after it is never typed.
    EXPECT_EQ(run({{'p', '.'}, {' ', 'x'}}), "");
    EXPECT_EQ(data().row, 0);
}

TEST_F(Csv, NoRowsLoaded)
{
    write("empty.csv", "");
    s->queue.macroerror = 0;
    load("empty.csv");
    EXPECT_EQ(data().rows, 0);
    EXPECT_EQ(s->queue.macroerror, 1);
    EXPECT_EQ(run({{'p', '$'}}), "");
    EXPECT_EQ(data().row, -1);
    EXPECT_EQ(run({{0xA2, 1}}), "");
    run({{'p', '+'}});
    EXPECT_EQ(data().row, 0);
}

TEST_F(Csv, LongLinesDelimitersAndLineEnds)
{
    std::string wide;
    for (int i = 1; i <= 300; i++)
        wide += (i > 1 ? "," : "") + std::to_string(i);
    write("wide.csv", wide);
    load("wide.csv");
    ASSERT_EQ(data().rows, 2);
    EXPECT_EQ(data().fields[0].size(), 255u);
    EXPECT_EQ(data().fields[1].size(), 45u);
    EXPECT_EQ(data().fields[1][0], "256");

    write("tabs.csv", "a\tb,c\r");
    run({{',', 9}});
    load("tabs.csv");
    EXPECT_EQ(run({{0xA2, 2}}), "b,c");

    // A line ends at the first CR or LF after its first byte, so the LF of a
    // CR LF pair begins the next line.
    run({{',', ','}});
    write("crlf.csv", "a,b\r\n1,2\r\n");
    load("crlf.csv");
    ASSERT_EQ(data().rows, 3);
    EXPECT_EQ(data().fields[1][0], "\n1");
    EXPECT_EQ(data().fields[2][0], "\n");

    std::string rows;
    for (int i = 0; i < 300; i++)
        rows += std::to_string(i) + "\r";
    write("rows.csv", rows);
    load("rows.csv");
    EXPECT_EQ(data().rows, 256);
}

TEST_F(Csv, ADataLoopTypesEveryRow)
{
    write("users.csv", "alice,1\rbob,2\rcarol,3\r");
    queue({{'F', 0xA2}});
    queuetext("users.csv");
    queue({{' ', 0}, {'L', 255}, {0xA2, 1}, {' ', '='}, {0xA2, 2}, {' ', ';'}, {'p', '+'}, {'p', 'e'}, {'L', 0}});
    queuetext("done");
    token_service();
    EXPECT_EQ(take(), "alice=1;bob=2;carol=3;done");
    EXPECT_EQ(s->queue.looplevel, 0u);
}

TEST_F(Csv, NamesAndFilesRefused)
{
    write("big.csv", std::string(kCsvFileMax + 1, 'x'));
    for (const char* name : {"missing.csv", "../d.csv", "a/b.csv", "::d.csv", ".", "big.csv"}) {
        SCOPED_TRACE(name);
        s->queue.macroerror = 0;
        load(name);
        EXPECT_EQ(s->queue.macroerror, 1);
        EXPECT_EQ(data().rows, 0);
    }
}

TEST_F(Csv, ErrorTests)
{
    // Each case: the error word before, the Actions, what is typed after them, the word after.
    struct Case {
        const char* name;
        int32_t before;
        std::vector<Action> actions;
        std::string typed;
        int32_t after;
    } cases[] = {
        {"clear", 5, {{'p', '/'}, {' ', 'x'}}, "x", 0},
        {"empty prompt, no error: go on", 0, {{'p', '?'}, {' ', 0}, {' ', 'x'}}, "x", 0},
        {"empty prompt after an error: stop", -1, {{'p', '?'}, {' ', 0}, {' ', 'x'}}, "", 0},
        {"prompt, no error: go on", 0, {{'p', '?'}, {' ', 'g'}, {' ', 'o'}, {' ', '?'}, {' ', 0}, {' ', 'x'}}, "x", 0},
        {"a value outside the range", 3, {{'p', '#'}, {' ', 'x'}}, "x", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->queue.macroerror = c.before;
        for (Action a : c.actions)
            ASSERT_EQ(putaction(a.cls, a.value), 0);
        token_service();
        EXPECT_EQ(take(), c.typed);
        EXPECT_EQ(s->queue.macroerror, c.after);
        flushactions();
    }
}
