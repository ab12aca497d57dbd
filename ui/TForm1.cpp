#include "TForm1.h"

#include "ErrorBox.h"
#include "LogPane.h"
#include "MessagePump.h"
#include "Placement.h"
#include "prep/Preparation.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextOption>
#include <algorithm>
#include <exception>

namespace vessora::ui {

namespace {

// The window's fixed description, in logical pixels (96 per inch); Qt scales them to the
// screen's resolution.
constexpr QSize clientSize{642, 432};
constexpr int fontPixelHeight = 11; // Tahoma 8 pt

constexpr QRect memoRect{24, 48, 596, 361};
constexpr QRect iniciarRect{545, 17, 75, 25};
constexpr QRect origemRect{24, 17, 91, 25};
constexpr QRect destinoRect{121, 17, 91, 25};

// Distances kept by the anchored controls when the window is resized.
constexpr int memoRightGap = 642 - (24 + 596);    // 22
constexpr int memoBottomGap = 432 - (48 + 361);   // 23
constexpr int iniciarRightGap = 642 - (545 + 75); // 22

const QString connectedText = QStringLiteral("Conectado");
const QString disconnectedText = QStringLiteral("Desconectado");

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& rect) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setAutoDefault(false);
    return button;
}

QPlainTextEdit* makeMemo(QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setGeometry(memoRect);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as in the other fields of the window.
    memo->setTabChangesFocus(true);
    return memo;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vessora Firebird"));
    resize(clientSize);

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(fontPixelHeight);
    setFont(font);

    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);

    createControls();
    subscribe();
    FormCreate();
}

TForm1::~TForm1() {
    unsubscribe();
    // The controls go first, while the database components still exist; the components
    // follow as members, in the reverse order of their creation.
    delete Memo1;
    delete Iniciar;
    delete btn_origem;
    delete btn_destino;
    Memo1 = nullptr;
    logPane_ = nullptr;
    Iniciar = nullptr;
    btn_origem = nullptr;
    btn_destino = nullptr;
}

void TForm1::createControls() {
    // Created in tab order.
    Memo1 = makeMemo(this);
    logPane_ = new LogPane(*Memo1);
    Iniciar = makeButton(this, "Iniciar", QStringLiteral("Iniciar"), iniciarRect);
    btn_origem = makeButton(this, "btn_origem", disconnectedText, origemRect);
    btn_destino = makeButton(this, "btn_destino", disconnectedText, destinoRect);
    setTabOrder(Memo1, Iniciar);
    setTabOrder(Iniciar, btn_origem);
    setTabOrder(btn_origem, btn_destino);
    // The first control in tab order holds the focus when the window is first activated.
    Memo1->setFocus();

    connect(Iniciar, &QPushButton::clicked, this, [this] { IniciarClick(); });
}

void TForm1::subscribe() {
    dataModule_.Connection_Origem.setAfterConnect([this] { Connection_OrigemAfterConnect(); });
    dataModule_.Connection_Origem.setAfterDisconnect(
        [this] { Connection_OrigemAfterDisconnect(); });
    dataModule_.Connection_Destino.setAfterConnect([this] { Connection_DestinoAfterConnect(); });
    dataModule_.Connection_Destino.setAfterDisconnect(
        [this] { Connection_DestinoAfterDisconnect(); });
    dataModule_.setBusyHandlers([this] { busyPointer_.busyStart(); },
                                [this] { busyPointer_.busyEnd(); });
}

void TForm1::unsubscribe() {
    dataModule_.Connection_Origem.setAfterConnect({});
    dataModule_.Connection_Origem.setAfterDisconnect({});
    dataModule_.Connection_Destino.setAfterConnect({});
    dataModule_.Connection_Destino.setAfterDisconnect({});
    dataModule_.setBusyHandlers({}, {});
}

void TForm1::FormCreate() {
    // Nothing happens at creation: no connection opens before the first run.
}

void TForm1::IniciarClick() {
    ++runDepth_;
    try {
        prep::runPreparation(
            dataModule_, [this](const std::string& line) { appendLogLine(line); },
            [this] { pumpMessages(); });
        logPane_->flush();
    } catch (const std::exception& failure) {
        // The one place a failure of a run ends: it must not cross the event loop.
        logPane_->flush();
        showFailure(*this, failure);
    }
    --runDepth_;
    if (runDepth_ == 0 && closeRequested_) {
        // Closed from the event loop, once this click has returned to it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TForm1::appendLogLine(const std::string& line) {
    logPane_->appendLine(QString::fromStdString(line));
}

void TForm1::pumpMessages() {
    logPane_->flush();
    ui::pumpMessages();
}

void TForm1::Connection_OrigemAfterConnect() {
    btn_origem->setText(connectedText);
}

void TForm1::Connection_OrigemAfterDisconnect() {
    btn_origem->setText(disconnectedText);
}

void TForm1::Connection_DestinoAfterConnect() {
    btn_destino->setText(connectedText);
}

void TForm1::Connection_DestinoAfterDisconnect() {
    btn_destino->setText(disconnectedText);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (runDepth_ > 0) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    closeRequested_ = false;
    QWidget::closeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAnchoredControls();
}

void TForm1::placeAnchoredControls() {
    if (Memo1 == nullptr || Iniciar == nullptr)
        return; // resized before the controls exist or after they are gone
    const int memoWidth = std::max(0, width() - memoRect.left() - memoRightGap);
    const int memoHeight = std::max(0, height() - memoRect.top() - memoBottomGap);
    Memo1->setGeometry(memoRect.left(), memoRect.top(), memoWidth, memoHeight);
    Iniciar->move(width() - iniciarRightGap - iniciarRect.width(), iniciarRect.top());
}

void TForm1::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        placeCentred();
    }
    QWidget::showEvent(event);
}

void TForm1::placeCentred() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return;
    move(centredTopLeft(primary->availableGeometry(), primary->virtualGeometry(),
                        frameGeometry().size()));
}

} // namespace vessora::ui
