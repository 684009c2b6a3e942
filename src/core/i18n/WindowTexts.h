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
    // What a screen reader says where the eye has the context of the caption "Output Folder" and the pane.
    {"tmainform.destinationdirselectbutton.accessiblename", "Choose the output folder"},
    {"tmainform.destinationdirselectbutton.accessibledescription",
     "Opens a dialog to choose the folder the converted files are written to"},
    {"tmainform.logmemo.accessiblename", "Log"},
    {"tmainform.logmemo.accessibledescription", "The command line of each conversion and why a file failed"},
};

}  // namespace vmc
