#pragma once

#include "app/ConfirmationRequest.h"

#include <functional>

class QWidget;

namespace velmora::ui {

using velmora::ConfirmationRequest;

// Shows the question as a modal message box; true when the person confirms.
bool confirm(QWidget* parent, const ConfirmationRequest& request);

// Tests answer the questions themselves (and read them) instead of a modal
// box; an empty handler restores the message box.
using ConfirmationHandler = std::function<bool(const ConfirmationRequest&)>;
void setConfirmationHandler(ConfirmationHandler handler);

} // namespace velmora::ui
