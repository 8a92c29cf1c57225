/*
 * Keeps developer tools and zoom away from the page's engine and trims its context menu. Each key
 * and wheel event is tested by IsBlockedInput in two places: in event for the view itself, and in
 * eventFilter for each widget child, which childEvent hooks as it is added. A blocked event is
 * reported as handled, so neither the base class nor the child ever sees it. The context menu is
 * the engine's standard one minus the navigation, source, inspect, save, link-opening and download
 * actions, with the About item last when its text is set; choosing it emits aboutRequested.
 */
#include "host/PortalView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWheelEvent>

namespace {

bool IsZoomKey(int key) {
    return key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus ||
           key == Qt::Key_0 || key == Qt::Key_ZoomIn || key == Qt::Key_ZoomOut;
}

}  // namespace

PortalView::PortalView(QWidget* parent) : QWebEngineView(parent) {}

bool PortalView::IsBlockedInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // All three key phases are tested so a blocked key is stopped whether the engine acts on
        // its press, its release or its shortcut check; F12 is stopped whatever the modifiers, the
        // zoom keys only with Ctrl.
        case QEvent::ShortcutOverride: {
            const auto& key = static_cast<const QKeyEvent&>(event);
            if (key.key() == Qt::Key_F12) return true;
            return key.modifiers().testFlag(Qt::ControlModifier) && IsZoomKey(key.key());
        }
        case QEvent::Wheel:
            return static_cast<const QWheelEvent&>(event).modifiers().testFlag(Qt::ControlModifier);
        default:
            return false;
    }
}

bool PortalView::eventFilter(QObject* watched, QEvent* event) {
    if (IsBlockedInput(*event)) return true;
    return QWebEngineView::eventFilter(watched, event);
}

bool PortalView::event(QEvent* event) {
    if (IsBlockedInput(*event)) return true;
    return QWebEngineView::event(event);
}

// The engine's input widget is a child of the view; every child gets the filter.
void PortalView::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType()) {
        event->child()->installEventFilter(this);
    }
    QWebEngineView::childEvent(event);
}

void PortalView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // A null standard menu falls back to an empty menu owned by the view, so the About item can
    // still be offered.
    if (menu == nullptr) menu = new QMenu(this);
    // popup returns at once, so the menu deletes itself when closed rather than at the end of this
    // method.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    static const QWebEnginePage::WebAction kDropped[] = {QWebEnginePage::Back,
                                                         QWebEnginePage::Forward,
                                                         QWebEnginePage::Reload,
                                                         QWebEnginePage::ViewSource,
                                                         QWebEnginePage::InspectElement,
                                                         QWebEnginePage::SavePage,
                                                         QWebEnginePage::OpenLinkInNewWindow,
                                                         QWebEnginePage::OpenLinkInNewTab,
                                                         QWebEnginePage::OpenLinkInNewBackgroundTab,
                                                         QWebEnginePage::OpenLinkInThisWindow,
                                                         QWebEnginePage::DownloadLinkToDisk,
                                                         QWebEnginePage::DownloadImageToDisk,
                                                         QWebEnginePage::DownloadMediaToDisk};
    // Any editing actions the standard menu holds are not in the list and stay.
    for (const auto action : kDropped) menu->removeAction(pageAction(action));
    if (!m_aboutText.isEmpty()) {
        menu->addSeparator();
        menu->addAction(m_aboutText, this, &PortalView::aboutRequested);
    }
    menu->popup(event->globalPos());
}
