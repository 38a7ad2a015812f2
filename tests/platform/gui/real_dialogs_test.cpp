// The real Qt requesters open modal and report a closed dialog as its
// negative answer.

#include <QApplication>
#include <QTimer>
#include <QWidget>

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

}  // namespace
