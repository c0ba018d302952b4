// The commands that a window's presses put off until the press's event has
// returned, so that whoever pressed (a screen reader's "activate", voice
// control) is answered before a modal window opens. The window may be asked
// to close before such a command runs. From then on nothing queued runs and
// nothing new is queued: a command run on a closing dialog would open its
// modal window over it, and that window's loop would delete the dialog
// underneath the command.
#pragma once

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <functional>
#include <memory>

class DeferredPresses
{
public:
    explicit DeferredPresses(wxWindow& window) : m_window(window) {}

    // Runs command once the current event has returned, if the window still
    // means to live then.
    void Queue(std::function<void()> command)
    {
        if (!Lives(m_window, *m_closing))
            return;
        // The call is one of the window's pending events, which go with the
        // window: whenever it runs, the window still exists.
        m_window.CallAfter([&window = m_window, closing = m_closing, command = std::move(command)] {
            if (Lives(window, *closing))
                command();
        });
    }

    // Called first thing when the window is asked to close.
    void WindowClosing() { *m_closing = true; }

private:
    // Neither asked to close nor on its way out (destroyed, or inside a
    // top-level window that is to be deleted when the events have run).
    static bool Lives(wxWindow& window, bool closing)
    {
        wxWindow* top = wxGetTopLevelParent(&window);
        return !closing && !window.IsBeingDeleted() && !(top && wxTheApp->IsScheduledForDestruction(top));
    }

    wxWindow& m_window;
    std::shared_ptr<bool> m_closing = std::make_shared<bool>(false);
};
