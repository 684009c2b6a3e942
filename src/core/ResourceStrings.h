#pragma once

namespace vmc {

// Texts that the code itself puts on screen, each with the key under which a catalogue can replace it.
struct ResourceString {
    const char* key;
    const char* text;
};

// A text with a count: the English forms for one and for any other number. The catalogue entry under
// the key has msgid and msgid_plural, and one msgstr[] per form of its language.
struct PluralString {
    const char* key;
    const char* singular;
    const char* plural;
};

namespace rs {
inline constexpr ResourceString sameAsSource{"main.rssameassource", "Same as Source"};
inline constexpr ResourceString jobCompleted{"main.rsjobcompleted", "Job Completed."};
// Filled with the message, two line breaks and one line break.
inline constexpr ResourceString errorReport{
    "main.rserrorreport",
    "%s%sPress OK to ignore and risk data corruption.%sPress Cancel to kill the program."};
inline constexpr ResourceString openExistingFile{"main.rsopenexistingfile", "Open existing file"};
inline constexpr ResourceString selectDirectory{"main.rsselectdirectory", "Select Directory"};
// A file whose conversion failed: the source path and one of the reasons below.
inline constexpr ResourceString fileFailed{"main.rsfilefailed", "Conversion failed for \"%s\": %s."};
inline constexpr ResourceString reasonExitCode{"main.rsreasonexitcode",
                                               "the encoder ended with exit code %d"};
inline constexpr ResourceString reasonSignal{"main.rsreasonsignal", "the encoder was ended by signal %d"};
inline constexpr ResourceString reasonNoOutput{"main.rsreasonnooutput", "the encoder wrote no output file"};
inline constexpr ResourceString reasonEmptyOutput{"main.rsreasonemptyoutput", "the output file is empty"};
inline constexpr ResourceString reasonOutputExisted{"main.rsreasonoutputexisted",
                                                    "the output file existed before and was left untouched"};
inline constexpr ResourceString reasonOutputClaimed{
    "main.rsreasonoutputclaimed",
    "the output name is being written by another conversion and was left untouched"};
// The claim file is hidden beside the output and named after it: a link, a FIFO or a file with contents
// there is not one.
inline constexpr ResourceString reasonClaimBlocked{
    "main.rsreasonclaimblocked",
    "something that is not a claim of this program sits under the output name's hidden claim file, and it was left untouched"};
inline constexpr ResourceString reasonUnfinished{"main.rsreasonunfinished",
                                                 "the encoder could not finish writing the output file"};
inline constexpr ResourceString reasonOutputChanged{
    "main.rsreasonoutputchanged", "the output file existed before and was changed by the encoder"};
inline constexpr ResourceString reasonOutputAppeared{
    "main.rsreasonoutputappeared",
    "a file appeared at the output name that this run did not write, and it was left untouched"};
// A reason, then the encoder's own words for the cause.
inline constexpr ResourceString encoderSaid{"main.rsencodersaid", "%s (the encoder said: %s)"};
// A reason, when what the failed run left behind was removed.
inline constexpr ResourceString outputRemoved{"main.rsoutputremoved", "%s; its partial output was removed"};
// A reason, when something at the output name after a failed run cannot be shown to be this run's.
inline constexpr ResourceString outputLeftAlone{
    "main.rsoutputleftalone", "%s; the file at the output name was left alone, as this run did not write it"};
// A reason, then the output path: a file at the output name that this run's encoder was not seen writing.
inline constexpr ResourceString outputMayRemain{
    "main.rsoutputmayremain",
    "%s; a partial output may remain at \"%s\": this run cannot show that its encoder wrote that file, so it was left alone"};
// A reason, then where the link found at the output name after the run leads.
inline constexpr ResourceString outputLink{
    "main.rsoutputlink",
    "%s; a link was found at the output name and left alone: the encoder may have written to \"%s\""};
// A reason, then the output folder, which was moved or removed while the encoder ran.
inline constexpr ResourceString outputFolderMoved{
    "main.rsoutputfoldermoved",
    "%s; the output folder \"%s\" was moved or removed during the run: the encoder may have written into it wherever it is now"};
// A file that converted although the encoder reported errors: the source path and the first error.
inline constexpr ResourceString convertedWithWarnings{
    "main.rsconvertedwithwarnings", "Converted \"%s\" with warnings (the encoder said: %s)."};
// A batch that ended early: the file it ended at and how many listed files were not converted (the count).
inline constexpr PluralString notStarted{
    "main.rsnotstarted", "The encoder could not be started for \"%s\"; %d listed file was not converted.",
    "The encoder could not be started for \"%s\"; %d listed files were not converted."};
// The same, with the error number of the wait that failed before the count.
inline constexpr PluralString waitFailed{
    "main.rswaitfailed",
    "Waiting for the encoder failed at \"%s\" (error code %d), so it was ended; %d listed file was not converted.",
    "Waiting for the encoder failed at \"%s\" (error code %d), so it was ended; %d listed files were not converted."};
inline constexpr PluralString stopped{
    "main.rsstopped", "The conversion was stopped at \"%s\"; %d listed file was not converted.",
    "The conversion was stopped at \"%s\"; %d listed files were not converted."};
// An error the batch has no rule for ended it: the file, the error's own message, the count.
inline constexpr PluralString unexpectedError{
    "main.rsunexpectederror",
    "The conversion ended at \"%s\" on an unexpected error (%s); %d listed file was not converted.",
    "The conversion ended at \"%s\" on an unexpected error (%s); %d listed files were not converted."};
// The close request while a batch runs.
inline constexpr ResourceString stopQuestion{"main.rsstopquestion",
                                             "A conversion is running. Stop it and close the program?"};
inline constexpr ResourceString stopAndClose{"main.rsstopandclose", "Stop and close"};
inline constexpr ResourceString goOn{"main.rsgoon", "Go on"};
// Logged the moment a stop is chosen or signalled: the file whose encoder is being ended.
inline constexpr ResourceString stoppingFile{"main.rsstoppingfile", "Stopping the conversion of \"%s\"…"};
// The start-up note was longer than the log takes: how many mebibytes were shown (the count).
inline constexpr PluralString noteCut{
    "main.rsnotecut", "The rest of summary.txt is not shown: only its first %d MiB is read.",
    "The rest of summary.txt is not shown: only its first %d MiB are read."};
// The final box when files failed: how many (the count), of how many.
inline constexpr PluralString jobFailed{"main.rsjobfailed",
                                        "Job finished: %d file out of %d failed. The log says why.",
                                        "Job finished: %d of %d files failed. The log lists each failure."};
// Added to the final box when the batch ended before the last listed file: how many it left.
inline constexpr PluralString notConvertedCount{
    "main.rsnotconvertedcount", "%d listed file was not converted.", "%d listed files were not converted."};
// Added to the final box when files converted with warnings: how many (the count).
inline constexpr PluralString warningCount{"main.rswarningcount", "%d file was converted with warnings.",
                                           "%d files were converted with warnings."};
// The encoder could not be started: the logged command line and the system's error code.
inline constexpr ResourceString failedToExecute{"main.rsfailedtoexecute",
                                                "Failed to execute \"%s\", error code: %d"};
// A Windows status code that ended the encoder: the code in hex and, for the common ones, its meaning.
inline constexpr ResourceString reasonStatus{"main.rsreasonstatus",
                                             "the encoder ended with Windows status %s (%s)"};
inline constexpr ResourceString reasonUnknownStatus{
    "main.rsreasonunknownstatus", "the encoder ended with exit code %d (Windows status %s)"};
inline constexpr ResourceString statusAccessViolation{"main.rsstatusaccessviolation",
                                                      "access violation: the encoder crashed"};
inline constexpr ResourceString statusStackOverflow{"main.rsstatusstackoverflow",
                                                    "stack overflow: the encoder crashed"};
inline constexpr ResourceString statusControlCExit{"main.rsstatuscontrolcexit",
                                                   "interrupted with Ctrl+C, or its console was closed"};
inline constexpr ResourceString statusDllNotFound{"main.rsstatusdllnotfound",
                                                  "a DLL that the encoder needs was not found"};
inline constexpr ResourceString statusEntryPointNotFound{
    "main.rsstatusentrypointnotfound", "a DLL that the encoder needs is of another version"};
inline constexpr ResourceString statusIllegalInstruction{"main.rsstatusillegalinstruction",
                                                         "illegal instruction: the encoder crashed"};
inline constexpr ResourceString statusDivisionByZero{"main.rsstatusdivisionbyzero",
                                                     "integer division by zero: the encoder crashed"};
inline constexpr ResourceString statusStackBufferOverrun{"main.rsstatusstackbufferoverrun",
                                                         "fatal internal error: the encoder ended itself"};
// Appended to a failure line when the encoder's words name a cause the user can act on.
// Filled with the container's name and the codecs that would take the sound, joined as below.
inline constexpr ResourceString adviceSound{"main.rsadvicesound",
                                            "The %s container cannot hold this sound: choose %s."};
// Joins choices: all but the last with the first, the last with the second.
inline constexpr ResourceString listComma{"main.rslistcomma", "%s, %s"};
inline constexpr ResourceString listOr{"main.rslistor", "%s or %s"};
inline constexpr ResourceString adviceEncoderMissing{
    "main.rsadviceencodermissing",
    "The installed ffmpeg lacks this codec: choose another codec, or install an ffmpeg that has it."};
inline constexpr ResourceString adviceDiskFull{
    "main.rsadvicediskfull", "The disk is full: free some space or choose another output folder."};
inline constexpr ResourceString adviceOutputNotWritable{
    "main.rsadviceoutputnotwritable",
    "You may not write to the output folder: choose a folder you can write to."};
inline constexpr ResourceString adviceSourceGone{"main.rsadvicesourcegone",
                                                 "The file was moved or deleted after it was listed."};
inline constexpr ResourceString adviceReadOnlyDrive{
    "main.rsadvicereadonlydrive",
    "The output folder is on a read-only drive: choose a folder on a drive you can write to."};
inline constexpr ResourceString adviceSourceDamaged{
    "main.rsadvicesourcedamaged",
    "The file is damaged or incomplete: check that it plays to its end, or copy it again."};
// Appended to the line of a file converted with warnings.
inline constexpr ResourceString adviceDamagedInPlaces{"main.rsadvicedamagedinplaces",
                                                      "The source is damaged in places: check the output."};
// Appended to the line of a file whose encoder could not be started: where it was looked for.
inline constexpr ResourceString adviceEncoderNotFound{
    "main.rsadviceencodernotfound",
    "The program looked for ffmpeg.exe at \"%s\": start the program from its menu entry, or put ffmpeg.exe in that folder."};
// Appended to the line of a file whose encoder could not be started: the system's reason, in words.
inline constexpr ResourceString startCause{"main.rsstartcause", "The system said: %s."};
inline constexpr ResourceString causeNoSuchFile{"main.rscausenosuchfile", "no such file or folder"};
inline constexpr ResourceString causePermissionDenied{"main.rscausepermissiondenied", "permission denied"};
inline constexpr ResourceString causeNotAProgram{"main.rscausenotaprogram",
                                                 "not a program this system can run"};
inline constexpr ResourceString causeTooManyFiles{"main.rscausetoomanyfiles",
                                                  "the program has too many files open"};
inline constexpr ResourceString causeTooManyProcesses{"main.rscausetoomanyprocesses",
                                                      "too many processes are running"};
inline constexpr ResourceString causeNoMemory{"main.rscausenomemory", "not enough memory"};
inline constexpr ResourceString causeTooLong{"main.rscausetoolong", "a path or the command line is too long"};
// Once in a batch's log when no folder can be made for the encoder's reports: the temporary folder that
// another user could tamper with, or no place at all.
inline constexpr ResourceString reportsUnsafe{
    "main.rsreportsunsafe",
    "The log will not show the encoder's own messages: other users can rename files in the temporary folder \"%s\"."};
inline constexpr ResourceString reportsNowhere{
    "main.rsreportsnowhere",
    "The log will not show the encoder's own messages: no private folder could be made for them."};
// What a screen reader says for the icon of a box.
inline constexpr ResourceString iconError{"main.rsiconerror", "Error"};
inline constexpr ResourceString iconWarning{"main.rsiconwarning", "Warning"};
inline constexpr ResourceString iconInformation{"main.rsiconinformation", "Information"};
inline constexpr ResourceString iconQuestion{"main.rsiconquestion", "Question"};
// The answers to --help (filled with the program's name) and --version, on standard output.
inline constexpr ResourceString help{
    "main.rshelp",
    "Usage: %s [--lang CODE]\nConverts batches of videos (.mp4, .mov, .wmv) with ffmpeg, in one window.\n\n  -l, --lang CODE  show the program in the language CODE, such as de or fr;\n                   without it, the language follows LANG\n      --help       show this help and exit\n      --version    show the version and exit\n\nThe encoder is run as ffmpeg.exe from the working directory."};
inline constexpr ResourceString licence{
    "main.rslicence",
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\nThis is free software: you are free to change and redistribute it.\nThere is NO WARRANTY, to the extent permitted by law."};
}  // namespace rs

}  // namespace vmc
