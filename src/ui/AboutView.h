#pragma once

#include <QDialog>

namespace velmora::ui {

// "Learn about Velmora and get support": what the application is, its
// version, and where it keeps the archive and its settings.
class AboutView : public QDialog {
    Q_OBJECT

public:
    explicit AboutView(QWidget* parent = nullptr);
};

} // namespace velmora::ui
