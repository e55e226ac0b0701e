#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

#include <cstdint>

namespace ostrel::ui {

// Follows whether a manager selection of the X server has an owner: "_NET_SYSTEM_TRAY_S" (an X11
// tray) or "_NET_WM_CM_S" (a compositing manager), with the default screen's number appended. It
// reads the owner once, then listens on Qt's own connection to the server for the XFixes
// extension's selection notices (a new owner, the owner's window destroyed, its client gone), so
// the answer stays current without polling.
//
// Off X11 (Wayland, the offscreen platform) there is no such selection: onX11() and owned() are
// false and nothing is ever signalled. The default screen is the one DISPLAY names (":0.1" is
// screen 1), else screen 0.
//
// Threading: the GUI thread only; made after the QGuiApplication.
class XSelectionWatch final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // prefix: the selection's name without the screen number.
    explicit XSelectionWatch(const QByteArray& prefix, QObject* parent = nullptr);
    ~XSelectionWatch() override;

    XSelectionWatch(const XSelectionWatch&) = delete;
    XSelectionWatch& operator=(const XSelectionWatch&) = delete;

    bool onX11() const { return atom_ != 0; }
    bool owned() const { return owned_; }
    // The selection's full name ("_NET_WM_CM_S0"); empty off X11.
    const QByteArray& selection() const { return selection_; }

Q_SIGNALS:
    void ownerChanged(bool owned);

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QByteArray selection_;
    std::uint32_t atom_ = 0;       // XCB_ATOM_NONE off X11
    std::uint8_t notifyEvent_ = 0; // XFixes's selection-notify event code
    bool owned_ = false;
};

} // namespace ostrel::ui
