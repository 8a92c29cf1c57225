#pragma once
// The web view of the portal page: no developer tools, no zoom, and a context menu that keeps
// the editing actions, drops the navigation ones and ends with the window's About item.

#include <QString>
#include <QWebEngineView>

class PortalView : public QWebEngineView {
    Q_OBJECT
  public:
    explicit PortalView(QWidget* parent = nullptr);

    // The last item of the context menu; empty text: no item.
    void SetAboutItemText(const QString& text) { m_aboutText = text; }

    // True for the keys and wheel turns the view never passes to the page's engine: F12 with any
    // modifier (Alt+F12 included) and the zoom gestures (Ctrl+wheel, Ctrl+plus/minus/0).
    static bool IsBlockedInput(const QEvent& event);

  signals:
    void aboutRequested();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QString m_aboutText;
};
