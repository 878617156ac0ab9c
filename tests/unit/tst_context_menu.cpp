// What a right click offers, by what is under the pointer: a user's items only, never the engine's
// developer ones; and whose question a page's dialog is.
#include <QtTest>

#include "platform/web/context_menu.h"
#include "platform/web/script_dialogs.h"

using tessivo::platform::MenuEntry;
using tessivo::platform::MenuFacts;
using tessivo::platform::MenuItem;

Q_DECLARE_METATYPE(tessivo::platform::MenuFacts)

namespace {

// "undo -redo | cut": items in order, "-" before one shown disabled, "|" a separator.
QString describe(const QList<MenuEntry> &entries) {
  static const QHash<MenuItem, QString> names{
      {MenuItem::Undo, "undo"},
      {MenuItem::Redo, "redo"},
      {MenuItem::Cut, "cut"},
      {MenuItem::Copy, "copy"},
      {MenuItem::Paste, "paste"},
      {MenuItem::SelectAll, "select_all"},
      {MenuItem::OpenLink, "open_link"},
      {MenuItem::CopyLinkAddress, "copy_link"},
      {MenuItem::CopyImage, "copy_image"},
      {MenuItem::Separator, "|"},
  };
  QStringList words;
  for (const MenuEntry &entry : entries) words << (entry.enabled ? "" : "-") + names.value(entry.item);
  return words.join(' ');
}

MenuFacts field(bool selection) {
  return {.editable = true,
          .selection = selection,
          .can_undo = true,
          .can_cut = selection,
          .can_copy = selection,
          .can_paste = true,
          .can_select_all = true};
}

}  // namespace

class TestContextMenu : public QObject {
  Q_OBJECT

 private slots:
  void items_follow_the_place_data() {
    QTest::addColumn<MenuFacts>("facts");
    QTest::addColumn<QString>("menu");
    const QUrl link("https://www.alipay.com/");
    QTest::newRow("nothing: no menu") << MenuFacts{} << "";
    QTest::newRow("selected text") << MenuFacts{.selection = true} << "copy";
    QTest::newRow("empty field") << field(false) << "undo -redo | -cut -copy paste | select_all";
    QTest::newRow("field with a selection") << field(true) << "undo -redo | cut copy paste | select_all";
    QTest::newRow("field that can do nothing")
        << MenuFacts{.editable = true} << "-undo -redo | -cut -copy -paste | -select_all";
    QTest::newRow("link") << MenuFacts{.link = link} << "open_link copy_link";
    QTest::newRow("selected link text") << MenuFacts{.selection = true, .link = link} << "open_link copy_link | copy";
    QTest::newRow("image") << MenuFacts{.image = true} << "copy_image";
    QTest::newRow("linked image") << MenuFacts{.link = link, .image = true} << "open_link copy_link | copy_image";
  }
  void items_follow_the_place() {
    QFETCH(MenuFacts, facts);
    QFETCH(QString, menu);
    QCOMPARE(describe(tessivo::platform::context_menu_entries(facts)), menu);
  }

  void dialogs_name_the_product_and_the_pages_host_data() {
    QTest::addColumn<QUrl>("origin");
    QTest::addColumn<QString>("title");
    QTest::newRow("service page") << QUrl("https://app.tessivo.com:8443/app/x?y=1") << "Tessivo - app.tessivo.com";
    QTest::newRow("the client's own page") << QUrl("tessivo://localhost") << "Tessivo - localhost";
    QTest::newRow("no host") << QUrl("data:text/html,x") << "Tessivo";
  }
  void dialogs_name_the_product_and_the_pages_host() {
    QFETCH(QUrl, origin);
    QFETCH(QString, title);
    QCOMPARE(tessivo::platform::script_dialog_title(QStringLiteral("Tessivo"), origin), title);
  }
};

QTEST_MAIN(TestContextMenu)
#include "tst_context_menu.moc"
