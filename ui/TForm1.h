#pragma once

#include "BusyPointer.h"
#include "db/DataModule.h"

#include <QWidget>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace vessora::ui {

class LogPane;

/// The main window: the start button `Iniciar`, the two connection status buttons and the log
/// pane `Memo1`, and the database components the preparation run works with. Everything is
/// created with the window and destroyed with it, the controls before the components.
///
/// The window knows the run only as a function it calls with its two services (appending to
/// the log pane and pumping messages) and the connections only through their notifications.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    /// Caption, client area, font and background of the window; the four controls at their
    /// places and in their tab order; the notification handlers. Opens no connection.
    explicit TForm1(QWidget* parent = nullptr);
    /// Deletes the controls first and silences every notification, so that the connections
    /// closing afterwards (committing what is active) touch nothing of the window.
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    /// The log pane: editable, word-wrapped, without scroll bars; only ever appended to.
    QPlainTextEdit* Memo1 = nullptr;
    /// Starts the preparation run; never disabled.
    QPushButton* Iniciar = nullptr;
    /// Shows whether the origin connection is open; pressing it does nothing.
    QPushButton* btn_origem = nullptr;
    /// Shows whether the destination connection is open; pressing it does nothing.
    QPushButton* btn_destino = nullptr;

    /// Runs the whole preparation run before returning. A failure that leaves it is shown in
    /// the error box; the window stays usable. May be entered again from the run's own pump.
    void IniciarClick();

    /// The line output handed to the run: appends `line` (UTF-8) to the log pane.
    void appendLogLine(const std::string& line);
    /// The message pump handed to the run: handles every pending event, then returns.
    void pumpMessages();

    void Connection_OrigemAfterConnect();
    void Connection_OrigemAfterDisconnect();
    void Connection_DestinoAfterConnect();
    void Connection_DestinoAfterDisconnect();

    /// The connections, transactions and queries the run works with.
    db::DataModule& dataModule() { return dataModule_; }

protected:
    /// Outside a run the window closes. During a run the request is only remembered; the
    /// window closes once the outermost run has handed control back to the event loop.
    void closeEvent(QCloseEvent* event) override;
    /// Keeps the log pane and the start button at their distances to the edges.
    void resizeEvent(QResizeEvent* event) override;
    /// Centres the window on the primary screen the first time it is shown.
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void subscribe();
    void unsubscribe();
    void placeAnchoredControls();
    void placeCentred();
    void FormCreate();

    // Destroyed after the controls (deleted explicitly) and after the busy pointer.
    db::DataModule dataModule_;
    BusyPointer busyPointer_;
    LogPane* logPane_ = nullptr; // owned by Memo1
    int runDepth_ = 0;
    bool closeRequested_ = false;
    bool placed_ = false;
};

} // namespace vessora::ui
