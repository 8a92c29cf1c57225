#pragma once
// The window's components. ViewComponent owns where the web view sits in the window.

#include <QPointer>
#include <QRect>

class QWidget;

class ComponentBase {
  public:
    virtual ~ComponentBase() = default;
};

class ViewComponent : public ComponentBase {
  public:
    // The view starts with empty bounds, as the browser is before the window fits it.
    explicit ViewComponent(QWidget* view);

    // Stores the bounds (the window's client rectangle) and applies them.
    void SetBounds(const QRect& bounds);
    QRect Bounds() const { return m_bounds; }

  private:
    void ApplyBounds();

    QPointer<QWidget> m_view;
    bool m_isVisible = true;
    float m_webViewRatio = 1.0F;
    float m_webViewScale = 1.0F;
    QRect m_bounds;
};
