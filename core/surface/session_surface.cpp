/*
 * Registers the sign-in and session operations on a Surface, plus the `session` slice that the
 * page watches. Each sign-in operation reads its arguments by name, awaits a flow or platform call
 * and returns JSON. defineOnScreen wraps these operations so that a server out of reach fails with
 * one fixed text. The sign-out, retry and restart operations are defined directly. Step flows go
 * through defineStep and reportStep, which tell the SessionProvider when a flow ends signed in. A
 * shared ServerFacts holds the service's phone flag: it is first asked when the slice is first
 * watched and asked again after each server change, and its listeners tell watchers to re-read the
 * slice.
 */
#include "core/surface/session_surface.h"

#include <map>
#include <memory>

#include "core/platform/session_texts.h"
#include "core/session/sign_in_flows.h"
#include "core/surface/surface_args.h"

namespace velna::core {

namespace {

// A flow that ended signed in starts the session for the user. Each step
// carries only what its screen needs: the token under the name that screen
// sends back.
Json reportStep(SessionProvider& session, const SignInStep& step) {
  // Maps a flow's step to the result the screen gets. Pin and SecondFactor pass the token back
  // under the name the next operation reads: pinToken for submitPin, mfaToken for
  // submitSecondFactor.
  switch (step.kind) {
    case SignInStepKind::Pin:
      return Json{{"step", "pin"}, {"pinToken", step.token}};
    case SignInStepKind::SecondFactor:
      return Json{{"step", "second-factor"}, {"mfaToken", step.token}};
    case SignInStepKind::Name:
      return Json{{"step", "name"}};
    case SignInStepKind::CheckEmail:
      return Json{{"step", "check-email"}};
    case SignInStepKind::SignedIn:
      // Only this case changes session state: the provider is told about the user before the
      // result is returned.
      session.signedIn(step.user);
      return Json{{"step", "signed-in"}};
    // Failed leaves the switch and reaches the last return, as does any kind the switch does not
    // list; only there is step.error reported.
    case SignInStepKind::Failed:
      break;
  }
  return Json{{"step", "failed"}, {"error", step.error}};
}

// An operation of the sign-in screens: the service's refusals show their
// own text, and a server out of reach reads as one the user can act on.
void defineOnScreen(Surface& surface, std::string_view operation, SurfaceOperation handler) {
  surface.define(operation, [handler = std::move(handler)](Json args) -> Task<Json> {
    // The handler's task is created first and then awaited inside the try, so a TransportError
    // raised while it runs is reworded. Every other exception, such as a screen's own check,
    // passes through with its own text.
    Task<Json> running = handler(std::move(args));
    try {
      co_return co_await running;
    } catch (const TransportError&) {
      // Only the fixed text reaches the screen; the TransportError's own detail is dropped.
      throw std::runtime_error(std::string(session_texts::kUnreachable));
    }
  });
}

// A sign-in step taken with two of the call's arguments.
using StepFlow = Task<SignInStep> (*)(Platform&, std::string, std::string);

// Wires a sign-in flow that takes two text arguments. `first` and `second` name the call's
// arguments in the order the flow takes them, and the step is reported through reportStep. Only
// the pointers are captured, so the names must outlive the operation; the callers below pass
// string literals.
void defineStep(Surface& surface, std::string_view operation, Platform* p, SessionProvider* s, StepFlow flow,
                const char* first, const char* second) {
  defineOnScreen(surface, operation, [p, s, flow, first, second](Json args) -> Task<Json> {
    Task<SignInStep> pending = flow(*p, argText(args, first), argText(args, second));
    const SignInStep step = co_await pending;
    co_return reportStep(*s, step);
  });
}

// What the sign-in screens need beside the session's own state: the service's
// phone feature, asked once per server and told to the slice's watchers.
struct ServerFacts {
  // The service's last answer; false until a features answer says otherwise.
  bool phone = false;
  // Set by the first watch, so the features request is not sent again on later watches.
  bool asked = false;
  // Ids only grow and are never reused, so erasing one watcher's entry leaves the other keys
  // untouched.
  std::size_t nextListener = 0;
  std::map<std::size_t, std::function<void()>> listeners;

  // Tells every watcher to re-read the slice. It iterates over a copy because a listener may call
  // its unsubscriber, which erases from `listeners` and would invalidate a live iterator.
  void changed() {
    const auto current = listeners;  // a listener may stop watching
    for (const auto& [id, listener] : current) listener();
  }
};

// Asks the current server for its features and notifies watchers only when the phone flag changes.
// For example, if phone is false and the answer is false, it returns without notifying. Holding
// `facts` by shared_ptr keeps it alive while the spawned task runs.
Task<void> askFeatures(Platform& platform, std::shared_ptr<ServerFacts> facts) {
  Task<Features> pending = platform.api().features();
  const Features features = co_await pending;
  if (facts->phone == features.phone) co_return;
  facts->phone = features.phone;
  facts->changed();
}

}  // namespace

// Empty error text and a missing user both become JSON null, so the page tests for null rather
// than for "".
Json sessionSlice(const SessionState& state, const SessionSliceExtras& extras) {
  return Json{{"state", state.status},
              {"user", state.me ? *state.me : Json(nullptr)},
              {"error", state.error.empty() ? Json(nullptr) : Json(state.error)},
              {"firstRun", state.firstRun},
              {"serverOrigin", extras.serverOrigin},
              {"defaultServerOrigin", extras.defaultServerOrigin},
              {"phoneSignIn", extras.phoneSignIn}};
}

void defineSessionSurface(Surface& surface, Platform& platform, SessionProvider& session) {
  // The handlers capture these raw pointers, so platform and session must outlive the surface's
  // operations and slice.
  Platform* p = &platform;
  SessionProvider* s = &session;
  // Shared by the setServerOrigin operation, the slice's value and watch, every unsubscriber and
  // every spawned askFeatures task.
  auto facts = std::make_shared<ServerFacts>();
  defineStep(surface, "signInWithPassword", p, s, signInWithPassword, "email", "password");
  defineStep(surface, "submitSecondFactor", p, s, submitSecondFactor, "mfaToken", "code");
  // Returns the token that submitPhoneCode later reads back as startToken, together with
  // resendAfter as the flow gave it.
  defineOnScreen(surface, "startPhoneSignIn", [p](Json args) -> Task<Json> {
    Task<PhoneCodeSent> pending = startPhoneSignIn(*p, argText(args, "phone"));
    const PhoneCodeSent sent = co_await pending;
    co_return Json{{"startToken", sent.startToken}, {"resendAfter", sent.resendAfter}};
  });
  defineStep(surface, "submitPhoneCode", p, s, submitPhoneCode, "startToken", "code");
  defineStep(surface, "submitPin", p, s, submitPin, "pinToken", "pin");
  defineOnScreen(surface, "recoverPin", [p](Json args) -> Task<Json> {
    Task<std::string> pending = recoverPin(*p, argText(args, "pinToken"));
    const std::string notice = co_await pending;
    co_return notice;
  });
  // Naming completes a new account: the returned user starts the session directly, and the screen
  // gets null.
  defineOnScreen(surface, "nameNewAccount", [p, s](Json args) -> Task<Json> {
    Task<Json> pending = nameNewAccount(*p, argText(args, "name"));
    const Json user = co_await pending;
    s->signedIn(user);
    co_return nullptr;
  });
  defineOnScreen(surface, "registerAccount", [p, s](Json args) -> Task<Json> {
    NewAccount account{argText(args, "firstName"), argText(args, "lastName"), argText(args, "email"), argText(args, "password")};
    Task<Registration> pending = registerAccount(*p, std::move(account));
    const Registration registration = co_await pending;
    // Any outcome other than SignedIn is reported as check-email, and only SignedIn starts the
    // session.
    const bool signedIn = registration.outcome == RegistrationOutcome::SignedIn;
    if (signedIn) s->signedIn(registration.user);
    co_return Json{{"outcome", signedIn ? "signed-in" : "check-email"}};
  });
  defineOnScreen(surface, "verifyEmail", [p](Json args) -> Task<Json> {
    Task<void> pending = verifyEmail(*p, argOptionalText(args, "token"));
    co_await pending;
    co_return nullptr;
  });
  defineOnScreen(surface, "forgotPassword", [p](Json args) -> Task<Json> {
    Task<void> pending = forgotPassword(*p, argText(args, "email"));
    co_await pending;
    co_return nullptr;
  });
  defineOnScreen(surface, "resetPassword", [p](Json args) -> Task<Json> {
    Task<void> pending = resetPassword(*p, argText(args, "token"), argText(args, "password"), argText(args, "repeated"));
    co_await pending;
    co_return nullptr;
  });
  defineOnScreen(surface, "resetPin", [p](Json args) -> Task<Json> {
    Task<void> pending = resetPin(*p, argText(args, "token"), argText(args, "pin"), argText(args, "repeated"));
    co_await pending;
    co_return nullptr;
  });
  // The provider's callback link starts the session through the platform.
  defineOnScreen(surface, "signInWithProvider", [p](Json args) -> Task<Json> {
    Task<Json> pending = p->signInWith(argText(args, "provider"));
    co_await pending;
    co_return nullptr;
  });
  // The session's own operations bypass defineOnScreen, so their failures keep their own errors
  // instead of the unreachable text.
  surface.define("signOut", [s](Json args) -> Task<Json> {
    SignOutOptions options;
    // keep is true only when the argument is the boolean true; a missing keep, a null or a text
    // such as "yes" gives false.
    options.keep = args.value("keep", Json(nullptr)).is_boolean() && args.at("keep").get<bool>();
    co_await s->signOut(options);
    co_return nullptr;
  });
  surface.define("signOutSafely", [s](Json) -> Task<Json> {
    co_await s->signOutSafely();
    co_return nullptr;
  });
  surface.define("retrySession", [s](Json) -> Task<Json> {
    // Called without awaiting; the operation returns null as soon as the call returns.
    s->retry();
    co_return nullptr;
  });
  surface.define("restartSession", [s](Json) -> Task<Json> {
    s->restart();
    co_return nullptr;
  });
  // Once the origin is stored, watchers are told at once so they re-read serverOrigin. The phone
  // feature is then asked of the new server, and until that answer arrives the slice keeps the
  // previous server's flag.
  surface.define("setServerOrigin", [p, facts](Json args) -> Task<Json> {
    Task<void> pending = p->setServerOrigin(argOptionalText(args, "origin"));
    co_await pending;
    facts->changed();
    spawn(askFeatures(*p, facts));
    co_return nullptr;
  });
  surface.defineSlice("session", SurfaceSlice{
                                     .value =
                                         [s, p, facts](const Json&) {
                                           // Computed on demand from the session's current state,
                                           // the platform's origins and the cached phone flag;
                                           // nothing is copied between reads.
                                           return sessionSlice(s->getState(), {p->serverOrigin(), p->defaultServerOrigin(),
                                                                               facts->phone});
                                         },
                                     .watch = [s, p, facts](const Json&, std::function<void()> changed) {
                                       // Asked when the page first looks, not before.
                                       if (!facts->asked) {
                                         // Set before spawning, so a second watch that comes
                                         // before the answer does not send another request.
                                         facts->asked = true;
                                         spawn(askFeatures(*p, facts));
                                       }
                                       const std::size_t id = facts->nextListener++;
                                       facts->listeners.emplace(id, changed);
                                       // Each watcher is told both on session state changes and on
                                       // ServerFacts changes. The returned unsubscriber undoes
                                       // both and removes only this watcher's id.
                                       auto stopSession = s->subscribe([changed](const SessionState&) { changed(); });
                                       return [facts, id, stopSession = std::move(stopSession)] {
                                         facts->listeners.erase(id);
                                         stopSession();
                                       };
                                     },
                                 });
}

}  // namespace velna::core
