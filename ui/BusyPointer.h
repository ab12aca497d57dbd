#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace vessora::ui {

/// The wait pointer shown while queries work. A busy-start shows it at once; it goes away
/// only once 50 ms have passed after the last busy-end *and* the event loop has run the timer,
/// so during a run it normally stays up until the run hands control back to the window.
class BusyPointer : public QObject {
public:
    /// Milliseconds on a monotonic scale; injectable so the grace period can be checked
    /// without relying on scheduling.
    using Clock = std::function<qint64()>;

    /// Delay after the last busy-end before the normal pointer returns.
    static constexpr int graceMs = 50;

    /// `clock` defaults to a monotonic clock started here.
    explicit BusyPointer(Clock clock = {}, QObject* parent = nullptr);
    /// Restores the normal pointer when the wait pointer still shows.
    ~BusyPointer() override;
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    /// Stops the pending restore and shows the wait pointer unless it already shows.
    void busyStart();
    /// (Re)starts the restore timer and notes the time.
    void busyEnd();

    /// Whether the wait pointer is shown by this object.
    bool showing() const { return showing_; }

private:
    void timerFired();
    void restore();

    Clock clock_;
    QElapsedTimer monotonic_;
    QTimer timer_;
    qint64 lastEnd_ = 0;
    bool showing_ = false;
};

} // namespace vessora::ui
