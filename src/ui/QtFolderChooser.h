#pragma once

#include "platform/FolderChooser.h"

class QWidget;

namespace velmora::ui {

// The folder and file choosers as Qt file dialogs, over the given window.
class QtFolderChooser : public platform::FolderChooser {
public:
    explicit QtFolderChooser(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<platform::Path> chooseFolder(
        const std::string& title, const std::string& message, const std::string& confirmButton) override;
    std::vector<platform::Path> chooseFiles(
        const std::string& title, const std::string& message, const std::string& confirmButton) override;

private:
    QWidget* parent_;
};

} // namespace velmora::ui
