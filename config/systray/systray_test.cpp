/*
 * Tests the tray's setup and click handling against a tray that records calls instead of drawing.
 * The fixture installs a new recording tray before each test, SetupSystray fills the record
 * through onSystrayReady, and the tests then invoke the stored actions as clicks would.
 */
#include <gtest/gtest.h>

#include <vector>

#include "config/systray/systray.hpp"
#include "shell/testing/fake-context.hpp"

namespace hushgate::systray {
namespace {

// Records what the tray was told and lets the test press its buttons.
struct TrayRecord {
  int runs = 0;
  std::string icon;
  std::string tooltip;
  std::vector<std::pair<std::string, std::string>> items;
  std::map<Tray::ItemId, Tray::Action> itemActions;
  Tray::Action click;
  Tray::Action rightClick;
  int menusOpened = 0;
};

class RecordingTray : public Tray {
 public:
  explicit RecordingTray(TrayRecord& record) : r_(record) {}
  void Run(Action ready, Action) override {
    // Ready runs before Run returns, so the record is complete as soon as SetupSystray returns.
    ++r_.runs;
    ready();
  }
  void SetIcon(const std::string& bytes) override { r_.icon = bytes; }
  void SetTooltip(std::string_view text) override { r_.tooltip = text; }
  ItemId AddMenuItem(std::string_view title, std::string_view tooltip) override {
    r_.items.emplace_back(title, tooltip);
    // The id is the item's index in the record, so the first item gets 0 and the second 1.
    return static_cast<ItemId>(r_.items.size() - 1);
  }
  void OnItemClick(ItemId item, Action action) override { r_.itemActions[item] = action; }
  void OnClick(Action action) override { r_.click = action; }
  void OnRightClick(Action action) override { r_.rightClick = action; }
  void OpenMenu() override { ++r_.menusOpened; }

 private:
  // The fixture owns the record, which lets a test read it while the shared state owns the tray.
  TrayRecord& r_;
};

class SystrayTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTrayForTesting(std::make_unique<RecordingTray>(tray)); }
  // Destroys the tray while the record it refers to still exists, and clears the context for the
  // next test.
  void TearDown() override { UseTrayForTesting(nullptr); }

  TrayRecord tray;
  std::shared_ptr<shell::testing::FakeContext> context =
      std::make_shared<shell::testing::FakeContext>();
};

TEST_F(SystrayTest, SetsUpTheIconTooltipAndMenuOnce) {
  SetupSystray(context, "png bytes");
  // The second call stores its bytes but returns before Run, so the recorded icon is still the
  // first one.
  SetupSystray(context, "other bytes");

  EXPECT_EQ(tray.runs, 1);
  EXPECT_EQ(tray.icon, "png bytes");
  EXPECT_EQ(tray.tooltip, "Hushgate \xE2\x80\x94 blocking active in background");
  using Item = std::pair<std::string, std::string>;
  EXPECT_EQ(tray.items, (std::vector<Item>{{"Show Hushgate", "Open the Hushgate window"},
                                           {"Quit", "Stop Hushgate and exit"}}));
}

TEST_F(SystrayTest, WithoutAnIconStillShowsTooltipAndMenu) {
  SetupSystray(context, "");
  EXPECT_EQ(tray.icon, "");
  EXPECT_FALSE(tray.tooltip.empty());
  EXPECT_EQ(tray.items.size(), 2u);
}

TEST_F(SystrayTest, RoutesClicksToTheWindow) {
  SetupSystray(context, "png");
  tray.click();
  // Item 0 is Show and item 1 is Quit, in the order onSystrayReady adds them. The icon click and
  // this item each show the window, which makes two.
  tray.itemActions.at(0)();
  EXPECT_EQ(context->shows, 2);
  EXPECT_EQ(context->quits, 0);

  tray.rightClick();
  EXPECT_EQ(tray.menusOpened, 1);

  tray.itemActions.at(1)();
  EXPECT_EQ(context->quits, 1);
}

TEST_F(SystrayTest, ActionsWithoutAContextDoNothing) {
  // SetUp has reset the shared context and SetupSystray is not called here, so both actions find
  // none.
  showMainWindow();
  quitApplication();
  EXPECT_EQ(context->shows + context->quits, 0);
}

}  // namespace
}  // namespace hushgate::systray
