#include <gtest/gtest.h>

#include <set>

#include "CorvaneCore/Transfers/FilePanel.h"
#include "CorvaneCore/Transfers/FilePanelWire.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {

using FilePanelOpt = std::optional<std::string>;

FilePanelAction filePanelChoose(std::size_t n) {
  FilePanelAction::Choose choose;
  for (std::size_t i = 0; i < n; ++i) choose.paths.push_back("/Users/owner/f" + std::to_string(i));
  return FilePanelAction{choose};
}

}  // namespace

TEST(FilePanel, Recognition) {
  struct Case {
    AXWindowTraits traits;
    std::optional<FilePanel> panel;
  };
  using K = FilePanel::Kind;
  using S = FilePanel::Shape;
  const std::vector<Case> cases = {
      {{"AXSheet", "AXStandardWindow", "save-panel", "Export", 800, 600}, FilePanel{K::save, S::sheet, "Export"}},
      {{"AXWindow", std::nullopt, "open-panel", "", 1, 1}, FilePanel{K::open, S::window, "open"}},
      {{"AXWindow", std::nullopt, "open-panel", std::nullopt, 1, 1}, FilePanel{K::open, S::window, "open"}},
      {{"AXSheet", std::nullopt, "save-panel", std::nullopt, 1, 1}, FilePanel{K::save, S::sheet, "save"}},
      {{"AXDialog", std::nullopt, "open-panel", "Open", 1, 1}, std::nullopt},
      {{std::nullopt, std::nullopt, "open-panel", "Open", 1, 1}, std::nullopt},
      {{"AXWindow", std::nullopt, std::nullopt, "Open", 1, 1}, std::nullopt},
      {{"AXWindow", std::nullopt, "Open-Panel", "Open", 1, 1}, std::nullopt},
      {{"AXWindow", std::nullopt, " open-panel", "Open", 1, 1}, std::nullopt},
      {{"axsheet", std::nullopt, "save-panel", "Save", 1, 1}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(FilePanel::classify(cases[i].traits), cases[i].panel) << i;
}

TEST(FilePanel, LogLines) {
  FilePanel sheet{FilePanel::Kind::save, FilePanel::Shape::sheet, "Save"};
  EXPECT_EQ(sheet.openedLine("Preview", 7), "painel de arquivo aberto em 'Preview' (aba 7, folha, Save)");
  EXPECT_EQ(sheet.closedLine("Preview", std::nullopt), "painel de arquivo fechado em 'Preview' (sem aba, folha, Save)");
  FilePanel window{FilePanel::Kind::open, FilePanel::Shape::window, "open"};
  EXPECT_EQ(window.openedLine("TextEdit", std::nullopt), "painel de arquivo aberto em 'TextEdit' (sem aba, janela, open)");
  EXPECT_EQ((AXWindowTraits{std::nullopt, std::nullopt, std::nullopt, "label", 800, 600}.summary()),
            "papel \xE2\x80\x94, subpapel \xE2\x80\x94, id \xE2\x80\x94, 800\xC3\x97" "600");
  EXPECT_EQ((AXWindowTraits{"AXSheet", "AXUnknown", "save-panel", std::nullopt, 10, 20}.summary()),
            "papel AXSheet, subpapel AXUnknown, id save-panel, 10\xC3\x97" "20");
}

TEST(FilePanelNotice, Fields) {
  FilePanelNotice pending{4, std::nullopt, FilePanel::Kind::open, FilePanel::Shape::window, "Open",
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, true};
  EXPECT_EQ(pending.fields(),
            test::obj(R"({"type":"file_panel","panel":4,"kind":"open","shape":"window","verb":"Open","pending":true})"));
  FilePanelNotice full{5, 9, FilePanel::Kind::save, FilePanel::Shape::sheet, "Export", "Export as:", "Untitled.pdf",
                       "Replace it?", "Delete", false};
  EXPECT_EQ(full.fields(), test::obj(R"({"type":"file_panel","panel":5,"kind":"save","shape":"sheet","verb":"Export",
    "tab":9,"prompt":"Export as:","name":"Untitled.pdf","question":"Replace it?","discard":"Delete"})"));
}

TEST(FilePanelError, WireCodes) {
  std::set<std::string_view> codes;
  for (auto e : FilePanelErrors::allCases) {
    auto raw = FilePanelErrors::raw(e);
    codes.insert(raw);
    EXPECT_EQ(FilePanelErrors::from(raw), e) << raw;
  }
  EXPECT_EQ(codes.size(), 16u);
  EXPECT_EQ(FilePanelErrors::raw(FilePanelError::panelGone), "panel_gone");
  EXPECT_EQ(FilePanelErrors::raw(FilePanelError::notHerPanel), "not_her_panel");
  EXPECT_EQ(FilePanelErrors::raw(FilePanelError::goToFailed), "go_to_failed");
  EXPECT_EQ(FilePanelErrors::raw(FilePanelError::expired), "expired");
  EXPECT_EQ(FilePanelErrors::from("Panel_gone"), std::nullopt);
  EXPECT_EQ(FilePanelErrors::from(""), std::nullopt);
}

TEST(FilePanelApproval, Questions) {
  EXPECT_EQ(FilePanelApproval::question("Preview", filePanelChoose(5)),
            "Rodazi wants to choose in Preview\xE2\x80\x99s file panel:\n/Users/owner/f0\n/Users/owner/f1\n"
            "/Users/owner/f2\nand 2 more\nAllow?");
  EXPECT_EQ(FilePanelApproval::question("Preview", filePanelChoose(3)),
            "Rodazi wants to choose in Preview\xE2\x80\x99s file panel:\n/Users/owner/f0\n/Users/owner/f1\n"
            "/Users/owner/f2\nAllow?");
  EXPECT_EQ(FilePanelApproval::question("Pages", FilePanelAction{FilePanelAction::Save{"/Users/owner/Documents", "a.pages", false}}),
            "Rodazi wants to save from Pages:\n/Users/owner/Documents/a.pages\nAllow?");
  EXPECT_EQ(FilePanelApproval::question("Pages", FilePanelAction{FilePanelAction::Save{"/", "a.pages", true}}),
            "Rodazi wants to save from Pages, replacing the file that is there:\n/a.pages\nAllow?");
  EXPECT_EQ(FilePanelApproval::question("Pages", FilePanelAction{FilePanelAction::Discard{}}),
            "Rodazi wants to delete the new document in Pages. Allow?");
  for (FilePanelAction a : {FilePanelAction{FilePanelAction::Cancel{}}, FilePanelAction{FilePanelAction::Video{}}}) {
    EXPECT_EQ(FilePanelApproval::question("Pages", a), "Rodazi wants to answer Pages\xE2\x80\x99s file panel. Allow?");
    EXPECT_FALSE(FilePanelApproval::needsOwner(a));
  }
  EXPECT_TRUE(FilePanelApproval::needsOwner(filePanelChoose(1)));
  EXPECT_TRUE(FilePanelApproval::needsOwner(FilePanelAction{FilePanelAction::Discard{}}));
  EXPECT_TRUE(FilePanelApproval::allows("Allow"));
  EXPECT_FALSE(FilePanelApproval::allows("allow"));
  EXPECT_FALSE(FilePanelApproval::allows("Deny"));
}

TEST(FilePanelCheck, FolderAndNames) {
  EXPECT_EQ(FilePanelCheck::folder({"/Users/owner/a.txt", "/Users/owner/b.txt"}), "/Users/owner");
  EXPECT_EQ(FilePanelCheck::folder({"/a.txt"}), "/");
  EXPECT_EQ(FilePanelCheck::folder({"/Users/owner/a.txt", "/Users/b.txt"}), std::nullopt);
  EXPECT_EQ(FilePanelCheck::folder({"a.txt"}), std::nullopt);
  EXPECT_EQ(FilePanelCheck::folder({}), std::nullopt);
  EXPECT_EQ(FilePanelCheck::names({"/Users/owner/a.txt", "/Users/owner/Folder/", "/b"}),
            (std::vector<std::string>{"a.txt", "Folder", "b"}));
}

TEST(FilePanelCheck, ShownFolderAndNames) {
  const std::string isolated = "\xE2\x81\xA8" "Downloads" "\xE2\x81\xA9";
  struct Case {
    FilePanelOpt shown;
    std::string folder;
    FilePanelOpt display;
    bool match;
  };
  const std::vector<Case> cases = {
      {isolated, "/Users/owner/Downloads", std::nullopt, true},
      {isolated, "/Volumes/Card/Downloads", std::nullopt, true},
      {"Downloads", "/Users/owner/Downloads/", std::nullopt, true},
      {"Transferências", "/Users/owner/Downloads", "Transferências", true},
      {"Transferências", "/Users/owner/Downloads", std::nullopt, false},
      {"", "/Users/owner/Downloads", "", false},
      {std::nullopt, "/Users/owner/Downloads", "Downloads", false},
      {"downloads", "/Users/owner/Downloads", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FilePanelCheck::whereMatches(c.shown, c.folder, c.display), c.match) << c.folder;

  EXPECT_TRUE(FilePanelCheck::shownName("report", "report.pdf"));
  EXPECT_TRUE(FilePanelCheck::shownName("report.pdf", "report.pdf"));
  EXPECT_FALSE(FilePanelCheck::shownName("Report", "report.pdf"));
  EXPECT_TRUE(FilePanelCheck::shownName("a.tar", "a.tar.gz"));
  EXPECT_FALSE(FilePanelCheck::shownName("", ".profile"));
}

TEST(FilePanelCheck, PicksAndSelection) {
  using Rows = std::vector<std::string>;
  using Picks = std::optional<std::vector<std::size_t>>;
  struct Case {
    Rows wanted, rows;
    Picks picks;
  };
  const std::vector<Case> cases = {
      {{"report.pdf"}, {"report", "notes"}, Picks{{0}}},
      {{"report.pdf"}, {"report", "report.pdf"}, Picks{{1}}},  // exact match first
      {{"report.pdf"}, {"report", "Report"}, Picks{{0}}},      // case-sensitive
      {{"report.pdf", "report.txt"}, {"report", "x"}, std::nullopt},  // both pick row 0
      {{"b", "a"}, {"a", "b"}, Picks{{1, 0}}},
      {{"a.txt"}, {"a", "a"}, std::nullopt},  // two rows match
      {{"c"}, {"a", "b"}, std::nullopt},
      {{}, {"a"}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(FilePanelCheck::picks(cases[i].wanted, cases[i].rows), cases[i].picks) << i;
  }

  struct Sel {
    Rows selected, wanted;
    bool match;
  };
  const std::vector<Sel> selections = {
      {{"a", "b"}, {"a.txt", "b.txt"}, true},
      {{"b.txt", "a"}, {"a.txt", "b.txt"}, true},
      {{"a"}, {"a.txt", "a.txt"}, false},
      {{"a", "a"}, {"a.txt", "a.txt"}, false},
      {{"a", "a.txt"}, {"a.txt", "b.txt"}, false},
      {{}, {}, false},
      {{"a", "b"}, {"a.txt"}, false},
  };
  for (std::size_t i = 0; i < selections.size(); ++i) {
    EXPECT_EQ(FilePanelCheck::selectionMatches(selections[i].selected, selections[i].wanted), selections[i].match) << i;
  }

  EXPECT_EQ(FilePanelViews::shown({std::nullopt, "ListView", "IconView"}), FilePanelView::list);
  EXPECT_EQ(FilePanelViews::shown({"SplitView", "ColumnView"}), FilePanelView::columns);
  EXPECT_EQ(FilePanelViews::shown({"IconView"}), FilePanelView::icons);
  EXPECT_EQ(FilePanelViews::shown({"listview", std::nullopt}), std::nullopt);
  EXPECT_EQ(FilePanelViews::shown({}), std::nullopt);
}
