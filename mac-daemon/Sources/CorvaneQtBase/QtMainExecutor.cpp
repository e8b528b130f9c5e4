#include "CorvaneQtBase/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace corvane {

namespace {
QEvent::Type jobEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

struct JobEvent : QEvent {
  explicit JobEvent(std::unique_ptr<QtMainJob> job) : QEvent(jobEventType()), job(std::move(job)) {}
  std::unique_ptr<QtMainJob> job;
};
}  // namespace

struct QtMainQueue::Receiver : QObject {
  bool event(QEvent* e) override {
    if (e->type() != jobEventType()) return QObject::event(e);
    auto job = std::move(static_cast<JobEvent*>(e)->job);
    if (job) job->run();
    return true;
  }
};

QtMainQueue::QtMainQueue() : receiver_(new Receiver) {}

std::shared_ptr<QtMainQueue> QtMainQueue::make() { return std::shared_ptr<QtMainQueue>(new QtMainQueue); }

QtMainQueue::~QtMainQueue() { close(); }

void QtMainQueue::push(std::unique_ptr<QtMainJob> job) {
  {
    std::lock_guard lock(m_);
    if (receiver_) {
      // Qt owns the event from here; the receiver cannot go while the lock is held.
      QCoreApplication::postEvent(receiver_, new JobEvent(std::move(job)));
      return;
    }
  }
  // Closed: the job is dropped outside the lock (its destructor may post again).
  job.reset();
}

void QtMainQueue::close() {
  Receiver* gone = nullptr;
  {
    std::lock_guard lock(m_);
    std::swap(gone, receiver_);
  }
  // Deleting the receiver discards the jobs still queued for it.
  delete gone;
}

}  // namespace corvane
