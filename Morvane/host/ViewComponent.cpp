/*
 * Places the web view at the stored bounds' top-left corner, its size scaled by m_webViewRatio and
 * m_webViewScale and truncated to int; both stay 1.0, so the view fills the bounds. The geometry
 * is applied at construction and on each SetBounds.
 */
#include "host/ViewComponent.h"

#include <QWidget>

ViewComponent::ViewComponent(QWidget* view) : m_view(view) { ApplyBounds(); }

void ViewComponent::SetBounds(const QRect& bounds) {
    m_bounds = bounds;
    ApplyBounds();
}

void ViewComponent::ApplyBounds() {
    if (!m_view) return;
    const int width =
        static_cast<int>(static_cast<float>(m_bounds.width()) * m_webViewRatio * m_webViewScale);
    const int height =
        static_cast<int>(static_cast<float>(m_bounds.height()) * m_webViewRatio * m_webViewScale);
    m_view->setGeometry(m_bounds.left(), m_bounds.top(), width, height);
    m_view->setVisible(m_isVisible);
}
