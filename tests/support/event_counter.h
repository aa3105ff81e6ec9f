#pragma once

// Counts the events of one type that reach one Qt object (paint events of a view, the
// window's update requests), for the desktop window's frame tests and its flood benchmark.
// The counting stops when the object goes.

#include <QEvent>
#include <QObject>
#include <QPointer>

class EventCounter : public QObject {
  public:
    EventCounter(QObject* watched, QEvent::Type type) : watched_(watched), type_(type) {
        watched->installEventFilter(this);
    }
    ~EventCounter() override {
        if (watched_) watched_->removeEventFilter(this);
    }
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;

    long count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) ++count;
        return false;
    }

  private:
    QPointer<QObject> watched_;
    QEvent::Type type_;
};
