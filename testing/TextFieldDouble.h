// Stands in for the native text field of the address control: applies the
// model's updates the way the control does, so that tests and the fuzz
// target can report its selection back to the model.
#pragma once

#include "IPAddressModel.h"

#include <wx/string.h>

struct Field
{
    wxString text;
    long from = 0; // from == to is the caret
    long to = 0;

    void Apply(const IPControlUpdate& update)
    {
        if (update.text)
        {
            text = *update.text;
            from = to = long(text.length());
        }
        if (update.insertionPoint)
            from = to = *update.insertionPoint;
        if (update.selection)
        {
            from = update.selection->first;
            to = update.selection->second;
        }
    }
};
