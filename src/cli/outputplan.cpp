/*
 * Gives each file in turn an output name that no earlier file holds, then settles whether it is
 * encoded, skipped or refused, and collects the printed commands on the way. The set of taken
 * names links one turn to the next, so the same files in another order can get other names.
 */
#include "cli/outputplan.h"

#include "core/encoding/loudness.h"
#include "core/encoding/outputnames.h"

#include "cli/shellcommand.h"

OutputPlan planOutputs(const std::vector<PlanInput> &files, const OutputPlanOptions &options,
                       const std::function<bool(const QString &path)> &exists)
{
    OutputPlan plan;
    plan.count = static_cast<int>(files.size());
    QSet<QString> taken;
    int position = 0;
    for (const PlanInput &file : files) {
        PlannedFile planned;
        planned.id = file.id;
        // Skipped and refused files use up a number too: with three files and the second skipped,
        // the third is still 3 of 3.
        planned.position = ++position;
        planned.outputBase =
            uniqueOutputBase(outputBasePath(options.outputFolder, fittedOutputName(file.input, options.encode,
                                                                                   options.outputFolder)),
                             taken);
        const QString key = outputKey(planned.outputBase);
        // Taken before the action is chosen, so a refused file also holds its name and the names
        // after it do not shift.
        taken.insert(key);
        // Skipping comes first: a file whose output exists gets no command and so cannot be
        // refused either.
        if (options.skipExisting && exists(outputFile(planned.outputBase))) {
            planned.action = PlannedFile::Action::Skip;
            plan.kept.insert(key);
        } else if (options.printCommands) {
            const QStringList arguments = encoderArguments(file.input, options.encode, planned.outputBase);
            const QString &base = planned.outputBase;
            QByteArray command;
            if (options.encode.loudness && file.input.hasAudio) {
                const QStringList measure = loudnessMeasureArguments(file.input, options.encode);
                // The filter's place in the list, as the program's own job has it.
                const LoudnessMeasure any;
                // The arguments are built once more with a default measurement just to find where
                // the filter sits; `arguments` above was built without one, and the measured
                // values are filled in by the shell.
                const int filterAt =
                    static_cast<int>(encoderArguments(file.input, options.encode, base, 0, &any)
                                         .indexOf(QStringLiteral("-filter:a")));
                command =
                    loudnessJobShellCommand(ShellLoudness{logHead(measure), measure,
                                                          loudnessFilterTemplate(options.encode), filterAt},
                                            logFile(base), options.ffmpegPath, arguments, partFile(base),
                                            outputFile(base), options.idle);
            } else {
                command = jobShellCommand(logHead(arguments), logFile(base), options.ffmpegPath, arguments,
                                          partFile(base), outputFile(base), options.idle);
            }
            // With NUL endings a line break inside a command does no harm. A refused file stays in
            // `plan.files`, but its command is not added.
            if (!options.nulTerminated && splitsLines(command)) {
                planned.action = PlannedFile::Action::Refuse;
            } else {
                plan.commands += command;
                plan.commands += options.nulTerminated ? '\0' : '\n';
            }
        }
        plan.files.push_back(planned);
    }
    return plan;
}
