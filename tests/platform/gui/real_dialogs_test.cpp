// The real Qt requesters open modal and report a closed dialog as its
// negative answer.

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/gui/dialogs.h"
#include "platform/gui/gui_app.h"

using namespace platform;

namespace {

// Closes the modal dialog once it is open, as a user pressing Esc would.
void CloseModalSoon() {
  QTimer::singleShot(50, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    else CloseModalSoon();
  });
}

TEST(RealDialogs, a_closed_question_answers_no_and_a_closed_message_ok) {
  ASSERT_TRUE(InitGui());
  ResetDialogProvider();
  CloseModalSoon();
  EXPECT_EQ(MessageRequester(u"Achtung", u"Wollen Sie wirklich ohne Speichern schliessen?",
                             MessageButtons::YesNo),
            MessageAnswer::No);
  CloseModalSoon();
  EXPECT_EQ(MessageRequester(u"Fehler", u"Unerwartete Parameteranzahl"), MessageAnswer::Ok);
  CloseModalSoon();
  EXPECT_EQ(ColorRequester(0x123456), -1);
  ShutdownGui();
}

// The texts of the modal dialog's buttons and its title, then it is closed.
struct SeenDialog {
  QString title;
  QStringList buttons;
};
void ReadModalSoon(SeenDialog& seen) {
  QTimer::singleShot(20, [&seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return ReadModalSoon(seen);
    seen.title = modal->windowTitle();
    for (const QAbstractButton* b : modal->findChildren<QAbstractButton*>())
      if (b->isVisible() && !b->text().isEmpty()) seen.buttons << b->text().remove(QLatin1Char('&'));
    seen.buttons.sort();
    modal->close();
  });
}

TEST(RealDialogs, message_boxes_and_the_colour_dialog_speak_german) {
  ASSERT_TRUE(InitGui());
  ResetDialogProvider();
  SeenDialog question;
  ReadModalSoon(question);
  MessageRequester(u"Achtung", u"Wollen Sie wirklich ohne Speichern schliessen?", MessageButtons::YesNo);
  EXPECT_EQ(question.title, QStringLiteral("Achtung"));
  EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
  SeenDialog message;
  ReadModalSoon(message);
  MessageRequester(u"Fehler", u"Unerwartete Parameteranzahl");
  EXPECT_EQ(message.buttons, (QStringList{QStringLiteral("OK")}));
  SeenDialog color;
  ReadModalSoon(color);
  ColorRequester(0x123456);
  EXPECT_EQ(color.title, QStringLiteral("Farbe auswählen"));
  // Its own buttons come from Qt's German translation.
  EXPECT_TRUE(color.buttons.contains(QStringLiteral("Abbrechen"))) << color.buttons.join(u',').toStdString();
  EXPECT_FALSE(color.buttons.contains(QStringLiteral("Cancel")));
  ShutdownGui();
}

}  // namespace
