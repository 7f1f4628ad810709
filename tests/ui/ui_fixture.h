// Shared pieces of the desktop program's tests: a QApplication on the
// offscreen platform with a private profile, and a recorder installed in
// the program's prompt seam that answers every message box and dialog.
#ifndef FERRULE_TESTS_UI_UI_FIXTURE_H
#define FERRULE_TESTS_UI_UI_FIXTURE_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <ostream>
#include <vector>

#include "app/ui/UiPrompt.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) {
    *os << '{';
    for (const QString &s : l) *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

// One request the program made, as the recorder saw it.
struct Prompt {
    CUiPrompt::Kind kind;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QString fileName;
    QString dialogClass;
};

// Answers requests in order from a script; unscripted message boxes get
// their default (or first) button, unscripted dialogs are cancelled, file
// choosers cancelled, "open for viewing" succeeds.
class PromptRecorder {
public:
    using Script = std::function<CUiPrompt::Answer(const CUiPrompt::Request &)>;

    PromptRecorder() {
        m_previous =
            CUiPrompt::SetHandler([this](const CUiPrompt::Request &r) { return Answer(r); });
    }
    ~PromptRecorder() { CUiPrompt::SetHandler(m_previous); }

    void Then(Script s) { m_script.push_back(std::move(s)); }
    // Shortcuts for scripted answers.
    void ThenButton(QMessageBox::StandardButton b) {
        Then([b](const CUiPrompt::Request &) { return CUiPrompt::Answer{int(b), {}}; });
    }
    void ThenFile(const QString &path) {
        Then([path](const CUiPrompt::Request &) { return CUiPrompt::Answer{1, path}; });
    }
    // A dialog: `drive` works the dialog and returns its result.
    template <class D>
    void ThenDialog(std::function<int(D *)> drive) {
        Then([drive](const CUiPrompt::Request &r) {
            D *d = qobject_cast<D *>(r.dialog);
            EXPECT_NE(d, nullptr) << "unexpected dialog "
                                  << (r.dialog ? r.dialog->metaObject()->className() : "none");
            return CUiPrompt::Answer{d ? drive(d) : int(QDialog::Rejected), {}};
        });
    }

    const std::vector<Prompt> &All() const { return m_seen; }
    std::vector<Prompt> Messages() const {
        std::vector<Prompt> out;
        for (const Prompt &p : m_seen)
            if (p.kind == CUiPrompt::Kind::Message) out.push_back(p);
        return out;
    }
    void Clear() { m_seen.clear(); }
    size_t Pending() const { return m_script.size(); }

private:
    CUiPrompt::Answer Answer(const CUiPrompt::Request &r) {
        Prompt p{r.kind,
                 r.text,
                 r.icon,
                 r.buttons,
                 r.defaultButton,
                 r.fileName,
                 r.dialog ? QString::fromLatin1(r.dialog->metaObject()->className()) : QString()};
        m_seen.push_back(p);
        if (!m_script.empty()) {
            Script s = std::move(m_script.front());
            m_script.pop_front();
            return s(r);
        }
        switch (r.kind) {
            case CUiPrompt::Kind::Message: {
                if (r.defaultButton != QMessageBox::NoButton) return {int(r.defaultButton), {}};
                for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1)
                    if (r.buttons & b) return {b, {}};
                return {int(QMessageBox::Ok), {}};
            }
            case CUiPrompt::Kind::OpenUrl: return {33, {}};
            default: return {0, {}};
        }
    }

    CUiPrompt::Handler m_previous;
    std::deque<Script> m_script;
    std::vector<Prompt> m_seen;
};

// Every test starts from an empty profile.
inline void ClearProfile() {
    QSettings s;
    s.clear();
    s.sync();
}

// main() of every UI test program: offscreen platform and a private
// profile directory, set before Qt reads them.
#define FERRULE_UI_TEST_MAIN()                                           \
    int main(int argc, char **argv) {                                    \
        qputenv("QT_QPA_PLATFORM", "offscreen");                         \
        QTemporaryDir profile;                                           \
        qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());        \
        qputenv("XDG_RUNTIME_DIR", profile.path().toLocal8Bit());        \
        QApplication app(argc, argv);                                    \
        QCoreApplication::setOrganizationName(QStringLiteral("Quenby")); \
        QCoreApplication::setApplicationName(QStringLiteral("ferrule")); \
        ::testing::InitGoogleTest(&argc, argv);                          \
        return RUN_ALL_TESTS();                                          \
    }

#endif
