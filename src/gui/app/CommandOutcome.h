#pragma once
// What a link command leaves for the command layer to show: one notice, one
// warning box, and whether the page the link came from reloads, in that
// order. Work that ends later (a save, a picture) reports through the notice
// of the page services instead.

#include <QString>

namespace morvia {

struct CommandOutcome
{
    QString notice;
    QString warning;
    bool reloadView = false;

    static CommandOutcome noticed(const QString& text) { return {text, QString(), false}; }
    static CommandOutcome warned(const QString& text) { return {QString(), text, false}; }
    static CommandOutcome reload() { return {QString(), QString(), true}; }
};

} // namespace morvia
