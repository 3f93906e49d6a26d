// A session's text window, headless: the program starts as for a user
// (settings in a private folder), a local-shell document opens without
// connecting, and the tests work on its text window's record.  Messages are
// recorded instead of shown; file choosers are answered by name.
#pragma once
#include "app/documents.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "platform/navigation.h"
#include "platform/textedit.h"
#include "support/peers.h"
#include "app/sessiondocument.h"
#include "textwin/textwinint.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct TextWinTest : ::testing::Test {
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;
    TEHandle te = nullptr;
    static inline std::vector<std::string> messages;
    // What the file chooser answers: a name in dir (empty: cancel), and how often it was shown.
    static inline std::string choose;
    static inline std::string choosefolder;
    static inline int chooserruns = 0;
    NavScript savedscript = nullptr;
    void* savedarg = nullptr;

    static void record(const char* text) { messages.push_back(text); }

    static void chooser(void* qdialog, void*)
    {
        auto* dlg = static_cast<QFileDialog*>(qdialog);
        if (++chooserruns > 20) {
            ADD_FAILURE() << "the chooser keeps coming back";
            dlg->reject();
            return;
        }
        if (choose.empty()) {
            dlg->reject();
            return;
        }
        // Typed into the name field as a user does, then the default button.
        dlg->setDirectory(QString::fromStdString(choosefolder));
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox");
        if (!edit || !box) {
            dlg->reject();
            return;
        }
        // As a user does: a click beside the list's items drops the file shown chosen.
        if (auto* view = dlg->findChild<QListView*>("listView"))
            view->clearSelection();
        edit->setText(QString::fromStdString(choose));
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                b->click();
                return;
            }
        dlg->reject();
    }

    void SetUp() override
    {
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        std::string doc = dir.path + "/Text";
        ASSERT_TRUE(writeshelldocument(doc));
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
        s = conns[0];
        ASSERT_NE(s->textwindow, nullptr);
        getcontext(s);
        te = s->tw.te;
        ASSERT_NE(te, nullptr);
        messages.clear();
        textwmessageproc = record;
        textwlastmessage = 0;
        choose.clear();
        choosefolder = dir.path;
        chooserruns = 0;
        savedscript = getnavscript(&savedarg);
        setnavscript(chooser, nullptr);
    }
    void TearDown() override
    {
        setnavscript(savedscript, savedarg);
        textwmessageproc = nullptr;
        if (s && !invalidconn(s)) {
            getcontext(s);
            logclose();
            s->tw.edited = 0;
            closesessionwindow(s);
        }
    }
    void settext(const std::string& t, int32_t selstart = -1, int32_t selend = -1)
    {
        getcontext(s);
        tesettext(t.data(), int32_t(t.size()), te);
        if (selstart >= 0)
            tesetselect(selstart, selend < 0 ? selstart : selend, te);
    }
    std::string text() const { return te->text; }
    std::string path(const std::string& name) const { return dir.path + "/" + name; }
    static std::string readfile(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static void writefile(const std::string& p, const std::string& bytes)
    {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    FileSpec spec(const std::string& name) const
    {
        FileSpec f;
        fsspecfrompath(path(name), &f);
        return f;
    }
    // Lines of `width` characters each ended by CR, until the text holds about n characters.
    static std::string lines(int32_t n, int width = 10)
    {
        std::string t;
        int k = 0;
        while (int32_t(t.size()) + width + 1 <= n) {
            std::string l = std::to_string(k++);
            l.resize(size_t(width), 'x');
            t += l + "\r";
        }
        return t;
    }
};
