/*
 * Checks that installQtChineseTranslations makes Qt's standard message-box buttons and its
 * non-native folder picker show Chinese while the process runs under the C locale. The suite first
 * asserts that the locale is C and that installation succeeded. Each test then builds and shows
 * real widgets and compares or scans their texts after stripping shortcut marks.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>

#include "platform/gui/QtTranslations.h"

namespace fl {
namespace {

// Shortcut marks ("&C", "(&C)") are ASCII in every language.
QString withoutShortcut(QString text) {
    // Parenthesised marks go first as a whole, then any remaining '&'. For example, "取消(&C)"
    // becomes "取消" and "&Cancel" becomes "Cancel".
    return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove(u'&');
}

class QtTranslationsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Under the C locale, Chinese text can come only from the installed translations, not from
        // the system language.
        ASSERT_EQ(QLocale::system().name(), QStringLiteral("C"));
        ASSERT_TRUE(installQtChineseTranslations(*qApp));
    }
};

struct StandardButtonCase {
    QMessageBox::StandardButton button;
    const char16_t* text;
};

TEST_F(QtTranslationsTest, MessageBoxStandardButtonsSpeakChinese) {
    const StandardButtonCase cases[] = {
        {.button = QMessageBox::Ok, .text = u"确定"},
        {.button = QMessageBox::Cancel, .text = u"取消"},
        {.button = QMessageBox::Yes, .text = u"是"},
        {.button = QMessageBox::No, .text = u"否"},
    };
    for (const StandardButtonCase& c : cases) {
        QMessageBox box;
        box.setStandardButtons(c.button);
        box.show();
        const QAbstractButton* button = box.button(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(withoutShortcut(button->text()), QString::fromUtf16(c.text));
    }
}

// The folder picker the program opens is Qt's own where no platform dialog takes over (as on
// the offscreen and plain X11 platforms): none of its labels or buttons is left in English.
TEST_F(QtTranslationsTest, FolderPickerSpeaksChinese) {
    QFileDialog picker(nullptr, QStringLiteral("选择文件夹"), QDir::tempPath());
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setOption(QFileDialog::ShowDirsOnly);
    picker.setFileMode(QFileDialog::Directory);
    picker.show();
    QStringList texts;
    for (const QLabel* label : picker.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    }
    const auto* buttons = picker.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (const QAbstractButton* button : buttons->buttons()) texts << button->text();
    // At least four texts are required, so an empty or nearly empty scan cannot pass trivially.
    ASSERT_GE(texts.size(), 4) << texts.join(u'|').toStdString();
    for (const QString& shown : texts) {
        const QString text = withoutShortcut(shown);
        // Any ASCII letter counts as English, while Chinese characters, digits and punctuation
        // pass.
        const bool english = std::any_of(
            text.begin(), text.end(), [](QChar c) { return c.isLetter() && c.unicode() < 0x80; });
        EXPECT_FALSE(english) << text.toStdString();
    }
}

}  // namespace
}  // namespace fl
