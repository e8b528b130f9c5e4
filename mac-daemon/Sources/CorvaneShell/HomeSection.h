#pragma once
// The dashboard's first page: the hero with the connection's state and the
// main actions, the account card, and the windows open as tabs on the
// owner's devices, each with a button that closes it there. Everything comes
// from the host window's model and is drawn again when what it read changes.
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "CorvaneApp/Dashboard/HomeContent.h"

class QLabel;
class QPushButton;

namespace corvane {

class DashboardModel;
class ModelRedraw;
class SectionScaffold;
class WendrelAccountCard;

// A hero pill: the title with its symbol on a capsule of white at 14 %; the whole capsule takes the click.
class HeroButton : public QAbstractButton {
 public:
  HeroButton(const std::string& title, const std::string& symbol, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const std::string& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string symbol_;
};

// The close button of one tab row.
class CloseTabButton : public QAbstractButton {
 public:
  CloseTabButton(int64_t tabId, QWidget* parent = nullptr);
  int64_t tabId() const { return tabId_; }
  QSize sizeHint() const override { return {17, 17}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int64_t tabId_;
};

class HomeSection : public QWidget {
 public:
  HomeSection(std::shared_ptr<DashboardModel> model, std::function<void(int64_t)> onCloseTab,
              std::function<void()> onDisconnect, std::function<void()> onPair, std::function<void()> onRemote,
              QWidget* parent = nullptr);
  ~HomeSection() override;

  // For tests: what the page shows now.
  const HomeContent& content() const { return content_; }
  SectionScaffold* scaffold() const { return scaffold_; }
  QWidget* hero() const { return hero_; }
  QLabel* headline() const { return headline_; }
  QLabel* statusText() const { return status_; }
  QPushButton* disconnect() const { return disconnect_; }
  const std::vector<HeroButton*>& heroButtons() const { return heroButtons_; }
  QLabel* addressLine() const { return address_; }
  WendrelAccountCard* accountCard() const { return account_; }
  const std::vector<CloseTabButton*>& closeButtons() const { return closeButtons_; }
  QWidget* tabsCard() const { return tabsCard_; }

 private:
  void draw();
  QWidget* makeHero();
  QWidget* makeTabs();
  void copyLink();

  std::shared_ptr<DashboardModel> model_;
  std::function<void(int64_t)> onCloseTab_;
  std::function<void()> onDisconnect_, onPair_, onRemote_;
  HomeContent content_;
  SectionScaffold* scaffold_ = nullptr;
  QWidget* hero_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  std::vector<HeroButton*> heroButtons_;
  QLabel* address_ = nullptr;
  WendrelAccountCard* account_ = nullptr;
  QWidget* tabsCard_ = nullptr;
  std::vector<CloseTabButton*> closeButtons_;
  std::unique_ptr<ModelRedraw> redraw_;
};

}  // namespace corvane
