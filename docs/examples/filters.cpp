// Server-side message filter rules (jabber:iq:filter).

#include <iostream>
#include <string>

#include <corvane/FilterList.h>
#include <corvane/Session.h>

//! [filters]
void printRules(const orlix::Element& query) {
    corvane::FilterList rules(query);
    for (corvane::Filter& rule : rules) {
        std::cout << rule.Name() << ":\n";
        for (const corvane::Filter::Condition& condition : rule.Conditions())
            std::cout << "  if " << condition.toXML() << '\n';
        for (const corvane::Filter::Action& action : rule.Actions()) std::cout << "  then " << action.toXML() << '\n';
    }
}

void fetchRules(corvane::Session& session) {
    session.queryNamespace(
        "jabber:iq:filter",
        [](const orlix::Element& iq) {
            if (const orlix::Element* query = iq.findElement("query")) printRules(*query);
        },
        "");
}

// Messages sent while offline from anyone at example.net are forwarded.
void storeRules(corvane::Session& session) {
    corvane::Filter rule("Away from home");
    rule.Conditions().push_back(corvane::Filter::Condition(corvane::Filter::Condition::Unavailable));
    rule.Conditions().push_back(corvane::Filter::Condition(corvane::Filter::Condition::From, "example.net"));
    rule.Actions().push_back(corvane::Filter::Action() << corvane::Filter::Action::Forward
                                                        << std::string("juliet@example.com"));
    corvane::FilterList rules;
    rules.push_back(rule);

    const std::string id = session.getNextID();
    session.registerIQ(id, [](const orlix::Element& answer) {
        if (!answer.cmpAttrib("type", "result")) std::cerr << "rules refused\n";
    });
    session << ("<iq type='set' id='" + id + "'>" + rules.toXML() + "</iq>").c_str();
}
//! [filters]

int main() {
    corvane::Session session;
    fetchRules(session);
    storeRules(session);
    return 0;
}
