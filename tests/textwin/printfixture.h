// Printing to a PDF file instead of a printer: the print dialogs answered
// by a script (a page range, or a cancel), the file read back with pdfinfo
// and pdftotext.
#pragma once
#include "app/textwinfixture.h"

#include "platform/printing.h"

#include <cstdio>
#include <regex>
#include <string>

namespace printfixture {

// SetUp puts the default back, so a test that wants a page range fills this in before it prints.
inline PrintDialogAnswer scripted;
inline int dialogsshown = 0;
inline bool cancelprint = false;

inline void answer(void* dialog, int16_t isprint, PrintDialogAnswer* a, void*)
{
    dialogsshown++;
    // Only a dialog with isprint set can be cancelled or given the scripted answer. Others are
    // counted and accepted with their values untouched.
    if (isprint && cancelprint) {
        prdialogreject(dialog);
        return;
    }
    if (isprint)
        *a = scripted;
    prdialogaccept(dialog);
}

inline std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // Empty output makes pages() and footnumber() return -1.
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    // Not fatal: the test is marked failed, but whatever was read is still returned.
    EXPECT_EQ(status, 0) << command << " failed (poppler-utils must be installed)";
    return out;
}

struct PrintTest : TextWinTest {
    std::string pdf;
    PrintScript savedprint = nullptr;
    void* savedprintarg = nullptr;
    void SetUp() override
    {
        TextWinTest::SetUp();
        // Kept before the script is replaced, so that TearDown can put it back.
        savedprint = getprintscript(&savedprintarg);
        pdf = path("out.pdf");
        setprintoutputfile(pdf);
        setprintscript(answer, nullptr);
        scripted = PrintDialogAnswer{};
        dialogsshown = 0;
        cancelprint = false;
        SessionSettings& c = s->settings;
        c.tprintQDleftmarg = c.tprintQDtopmarg = c.tprintQDbottommarg = c.tprintQDrightmarg = 36;
        c.printaddpage = 1;
        c.printfont = kFontMonaco;
        c.printfontsize = 10;
        c.printleading = 0;
        s->printserial = 0;
    }
    void TearDown() override
    {
        setprintscript(savedprint, savedprintarg);
        setprintoutputfile("");
        TextWinTest::TearDown();
    }
    int pages()
    {
        const std::string info = run("pdfinfo '" + pdf + "'");
        std::smatch m;
        static const std::regex re("Pages:\\s+(\\d+)");
        // "Pages:   3" gives 3; -1 means that no count was found.
        return std::regex_search(info, m, re) ? std::stoi(m[1]) : -1;
    }
    std::string page(int n)
    {
        return run("pdftotext -layout -f " + std::to_string(n) + " -l " + std::to_string(n) + " '" + pdf + "' -");
    }
    // The page number printed at the foot of a page's text.
    static int footnumber(const std::string& text)
    {
        std::smatch m;
        static const std::regex re("(^|\\n)\\s*(\\d+)\\s*\\f?\\s*$");
        return std::regex_search(text, m, re) ? std::stoi(m[2]) : -1;
    }
    // numbered(2) gives "line1\rline2\r", with the CR line ends the text window uses.
    static std::string numbered(int n, const char* prefix = "line")
    {
        std::string t;
        for (int i = 1; i <= n; i++)
            t += std::string(prefix) + std::to_string(i) + "\r";
        return t;
    }
};

} // namespace printfixture
