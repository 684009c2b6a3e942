#pragma once

namespace vmc {

// A translatable text of the main window: the catalogue identifier (lower-cased class, control and
// property) and the text in the stored layout.
struct WindowText {
    const char* id;
    const char* text;
};

inline constexpr WindowText windowTexts[] = {
    {"tmainform.caption", "Vellmoor Movie Converter"},
    {"tmainform.filegroupbox.caption", "File"},
    {"tmainform.addfilebutton.caption", "Add File(s)"},
    {"tmainform.removefilebutton.caption", "Delete"},
    {"tmainform.sourcefilelabel.caption", "Source File(s)"},
    {"tmainform.destdirlabel.caption", "Output Folder"},
    {"tmainform.destinationdirselectbutton.caption", "..."},
    {"tmainform.optiongroupbox.caption", "Conversion Options"},
    {"tmainform.codeclabel.caption", "Encoding Codec"},
    {"tmainform.outresolutionlabel.caption", "Resolution"},
    {"tmainform.outcrflabel.caption", "Quality"},
    {"tmainform.presetlabel.caption", "Process Speed"},
    {"tmainform.startprocessbutton.caption", "Start Process"},
};

}  // namespace vmc
