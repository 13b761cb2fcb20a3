/*
 * Shows a centred title and description between two stretches, so both sit in the middle of
 * whatever height the widget gets; setTexts fills them and the getters read them back.
 */
#include "ui/EmptyState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora::ui {

EmptyState::EmptyState(QWidget* parent) : QWidget(parent)
{
    title_ = new QLabel(this);
    title_->setObjectName("emptyTitle");
    title_->setAlignment(Qt::AlignCenter);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title_->setFont(font);
    description_ = new QLabel(this);
    description_->setObjectName("emptyDescription");
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addStretch();
}

void EmptyState::setTexts(const QString& title, const QString& description)
{
    title_->setText(title);
    description_->setText(description);
    // An empty description hides its label, so a title on its own stays centred with no blank line
    // below it.
    description_->setVisible(!description.isEmpty());
}

QString EmptyState::title() const
{
    return title_->text();
}

QString EmptyState::description() const
{
    return description_->text();
}

} // namespace velmora::ui
