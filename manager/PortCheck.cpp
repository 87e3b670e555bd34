/*
 * Separates the listeners that stand in the way of starting a service from its own, and words them
 * for the user. ForeignHolders filters what was found, and its result is what PortQuestionText
 * expects; that text is built port by port through DescribeHolders, which calls DescribeOwner for
 * each process. Nothing here asks the system or keeps state: the facts come in as arguments, and
 * the wording comes from the string table passed along, with an English default beside each key.
 */
#include "PortCheck.h"

#include "FormatText.h"

std::vector<TPortHolders> ForeignHolders(const std::vector<TPortHolders>& found, unsigned long serviceProcessId)
{
    std::vector<TPortHolders> foreign;
    for (const TPortHolders& holders : found) {
        TPortHolders others{holders.Port, {}};
        for (const TPortOwner& owner : holders.Owners) {
            // A listener whose process the system does not name (0) cannot be told from the
            // running service's own: asking about it would question every restart.
            const bool maybeOwn =
                serviceProcessId != 0 && (owner.ProcessId == serviceProcessId || owner.ProcessId == 0);
            // With the service running as process 1200, owners {0, 1200, 3400} leave just 3400;
            // with serviceProcessId 0 the three of them stay.
            if (!maybeOwn)
                others.Owners.push_back(owner);
        }
        // A port whose owners were all dropped disappears from the result, so an empty result
        // means no question is needed.
        if (!others.Owners.empty())
            foreign.push_back(others);
    }
    return foreign;
}

std::string DescribeOwner(const TPortOwner& owner, const TResourceStrings& strings)
{
    const int32_t pid = static_cast<int32_t>(owner.ProcessId);
    // Tested first because OwnerOf never looks up a path for this process, and the branches below
    // would call it an unknown program.
    if (owner.ProcessId == SystemProcessId)
        return FormatText(strings.GetString("res_port_owner_httpsys",
                                            "the system's HTTP listener (HTTP.sys, PID %d): IIS or another program "
                                            "registered through it; \"netsh http show servicestate\" names it"),
                          {pid});
    std::string text;
    if (!owner.ProgramPath.empty())
        text = FormatText(strings.GetString("res_port_owner_program", "%s (PID %d)"), {owner.ProgramPath, pid});
    else if (owner.AccessDenied)
        text = FormatText(
            strings.GetString("res_port_owner_denied", "a program that cannot be asked: access denied (PID %d)"),
            {pid});
    else if (owner.ProcessId != 0)
        text = FormatText(strings.GetString("res_port_owner_unknown", "an unknown program (PID %d)"), {pid});
    else
        return strings.GetString("res_port_owner_none", "a program whose process the system does not name");
    for (const std::string& service : owner.Services)
        text += FormatText(strings.GetString("res_port_owner_service", ", service %s"), {service});
    return text;
}

std::string DescribeHolders(const std::vector<TPortOwner>& owners, const TResourceStrings& strings)
{
    if (owners.empty())
        return strings.GetString("res_port_free", "free");
    std::string text;
    for (const TPortOwner& owner : owners)
        text += (text.empty() ? "" : "; ") + DescribeOwner(owner, strings);
    return text;
}

std::string PortQuestionText(const std::string& serviceText, const std::vector<TPortHolders>& foreign,
                             const TResourceStrings& strings)
{
    if (foreign.empty())
        return {};
    std::string text =
        FormatText(strings.GetString("res_port_question_head", "Other programs listen on the ports that %s needs:"),
                   {serviceText});
    // Ends the head line. Each port line brings its own leading line break, so a blank line
    // separates the two.
    text += "\n";
    for (const TPortHolders& holders : foreign)
        text += "\n" +
                FormatText(strings.GetString("res_port_question_line", "Port %d (%s): %s"),
                           {int32_t{holders.Port.Port}, holders.Port.Role, DescribeHolders(holders.Owners, strings)});
    text += "\n\n" +
            strings.GetString("res_port_question_tail", "The service will probably fail to start. Start it anyway?");
    return text;
}
