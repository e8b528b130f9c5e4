#pragma once
// The gallery of the assistant's windows drawn over the conversation: her
// dot, "Rodazi's windows" and the close button over two masonry columns of
// tiles on black at 92 %. A tile is the window's latest thumbnail filling a
// rounded picture in the window's proportions (a spinner until one comes),
// her pointer over it, a ring where she acts now (fading over 0.25 s), and
// the app with what she does there. A tap on a picture picks the window; the
// backdrop and the captions take no taps. Without windows, one sentence.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Files/CostCache.h"

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace tethra {
class MirrorClient;
}

namespace tethra::ui {

class CardLabel;

// What the gallery shows, copied from the client on its strand.
struct GalleryLook {
  std::vector<AgentWindow> windows;
  std::map<int64_t, AgentPointer> pointers;
  std::set<int64_t> holding;
  std::map<int64_t, KitImage> thumbnails;
  static GalleryLook of(const MirrorClient& client);
};

class RodaziGalleryView : public QWidget {
 public:
  class Tile;
  RodaziGalleryView(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  ~RodaziGalleryView() override;

  void setLook(GalleryLook look);
  const GalleryLook& look() const { return look_; }
  std::function<void(const AgentWindow&)> onPick;
  std::function<void()> onClose;

  QAbstractButton* closeButton() const { return close_; }
  CardLabel* emptyLine() const { return empty_; }
  // The tile of the window on tab `tab`, and its picture; none when not shown.
  QWidget* tile(int64_t tab) const;
  QWidget* picture(int64_t tab) const;
  // The tabs of the two columns, left first.
  std::vector<int64_t> column(int index) const;
  // The acting ring's opacity on tab `tab` now.
  double ringOpacity(int64_t tab) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void follow();

  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  GalleryLook look_;
  QAbstractButton* close_ = nullptr;
  CardLabel* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* columns_[2] = {nullptr, nullptr};
  std::map<int64_t, Tile*> tiles_;
  std::vector<int64_t> shownWindows_[2];
};

}  // namespace tethra::ui
