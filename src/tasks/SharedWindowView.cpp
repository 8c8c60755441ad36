/*
 * Forwards calls to the shared window, with the lead flag deciding whether status and bar mode
 * pass, so that parallel views don't overwrite each other's line.
 */
#include "tasks/SharedWindowView.h"

#include <utility>

SharedWindowView::SharedWindowView(Window& shared, bool lead)
    : Window(shared.getPlatform()), mShared(shared), mLead(lead) {}

void SharedWindowView::setProgress(int) {}

void SharedWindowView::setStatusText(std::string text) {
  if (mLead) mShared.setStatusText(std::move(text));
}

void SharedWindowView::setDetailText(std::string) {}

// Not limited to the lead view.
void SharedWindowView::show() { mShared.show(); }

void SharedWindowView::setIndeterminate(bool on) {
  if (mLead) mShared.setIndeterminate(on);
}
