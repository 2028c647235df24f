#include "core/surface/session_surface.h"

#include "core/session/sign_in_flows.h"

namespace velna::core {

namespace {

std::string text(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

std::optional<std::string> optionalText(const Json& args, const char* name) {
  if (!args.contains(name) || args.at(name).is_null()) return std::nullopt;
  return text(args, name);
}

std::string_view stepName(SignInStepKind kind) {
  switch (kind) {
    case SignInStepKind::Pin:
      return "pin";
    case SignInStepKind::SecondFactor:
      return "second-factor";
    case SignInStepKind::Name:
      return "name";
    case SignInStepKind::SignedIn:
      return "signed-in";
    case SignInStepKind::Failed:
      break;
  }
  return "failed";
}

Json userOrNull(const Json& user) { return user.is_object() ? user : Json(nullptr); }

// A flow that ended signed in starts the session for the user.
Json reportStep(SessionProvider& session, const SignInStep& step) {
  if (step.kind == SignInStepKind::SignedIn) session.signedIn(step.user);
  return Json{{"step", std::string(stepName(step.kind))}, {"token", step.token}, {"user", userOrNull(step.user)}, {"error", step.error}};
}

}  // namespace

Json sessionSlice(const SessionState& state) {
  return Json{{"status", state.status},
              {"me", state.me ? *state.me : Json(nullptr)},
              {"error", state.error},
              {"firstRun", state.firstRun}};
}

void defineSessionSurface(Surface& surface, Platform& platform, SessionProvider& session) {
  Platform* p = &platform;
  SessionProvider* s = &session;
  surface.define("signInWithPassword", [p, s](Json args) -> Task<Json> {
    Task<SignInStep> pending = signInWithPassword(*p, text(args, "email"), text(args, "password"));
    const SignInStep step = co_await pending;
    co_return reportStep(*s, step);
  });
  surface.define("submitSecondFactor", [p, s](Json args) -> Task<Json> {
    Task<SignInStep> pending = submitSecondFactor(*p, text(args, "mfaToken"), text(args, "code"));
    const SignInStep step = co_await pending;
    co_return reportStep(*s, step);
  });
  surface.define("startPhoneSignIn", [p](Json args) -> Task<Json> {
    Task<PhoneCodeSent> pending = startPhoneSignIn(*p, text(args, "phone"));
    const PhoneCodeSent sent = co_await pending;
    co_return Json{{"startToken", sent.startToken}, {"resendAfter", sent.resendAfter}};
  });
  surface.define("submitPhoneCode", [p, s](Json args) -> Task<Json> {
    Task<SignInStep> pending = submitPhoneCode(*p, text(args, "startToken"), text(args, "code"));
    const SignInStep step = co_await pending;
    co_return reportStep(*s, step);
  });
  surface.define("submitPin", [p, s](Json args) -> Task<Json> {
    Task<SignInStep> pending = submitPin(*p, text(args, "pinToken"), text(args, "pin"));
    const SignInStep step = co_await pending;
    co_return reportStep(*s, step);
  });
  surface.define("recoverPin", [p](Json args) -> Task<Json> {
    Task<std::string> pending = recoverPin(*p, text(args, "pinToken"));
    const std::string notice = co_await pending;
    co_return notice;
  });
  surface.define("nameNewAccount", [p, s](Json args) -> Task<Json> {
    Task<Json> pending = nameNewAccount(*p, text(args, "name"));
    const Json user = co_await pending;
    s->signedIn(user);
    co_return user;
  });
  surface.define("registerAccount", [p, s](Json args) -> Task<Json> {
    NewAccount account{text(args, "firstName"), text(args, "lastName"), text(args, "email"), text(args, "password")};
    Task<Registration> pending = registerAccount(*p, std::move(account));
    const Registration registration = co_await pending;
    const bool signedIn = registration.outcome == RegistrationOutcome::SignedIn;
    if (signedIn) s->signedIn(registration.user);
    co_return Json{{"outcome", signedIn ? "signed-in" : "check-email"}, {"user", userOrNull(registration.user)}};
  });
  surface.define("verifyEmail", [p](Json args) -> Task<Json> {
    Task<void> pending = verifyEmail(*p, optionalText(args, "token"));
    co_await pending;
    co_return nullptr;
  });
  surface.define("forgotPassword", [p](Json args) -> Task<Json> {
    Task<void> pending = forgotPassword(*p, text(args, "email"));
    co_await pending;
    co_return nullptr;
  });
  surface.define("resetPassword", [p](Json args) -> Task<Json> {
    Task<void> pending = resetPassword(*p, text(args, "token"), text(args, "password"), text(args, "repeated"));
    co_await pending;
    co_return nullptr;
  });
  surface.define("resetPin", [p](Json args) -> Task<Json> {
    Task<void> pending = resetPin(*p, text(args, "token"), text(args, "pin"), text(args, "repeated"));
    co_await pending;
    co_return nullptr;
  });
  // The provider's callback link starts the session through the platform.
  surface.define("signInWith", [p](Json args) -> Task<Json> {
    Task<Json> pending = p->signInWith(text(args, "provider"));
    co_return co_await pending;
  });
  surface.define("signOut", [s](Json args) -> Task<Json> {
    SignOutOptions options;
    options.keep = args.value("keep", Json(nullptr)).is_boolean() && args.at("keep").get<bool>();
    co_await s->signOut(options);
    co_return nullptr;
  });
  surface.define("signOutSafely", [s](Json) -> Task<Json> {
    co_await s->signOutSafely();
    co_return nullptr;
  });
  surface.define("retry", [s](Json) -> Task<Json> {
    s->retry();
    co_return nullptr;
  });
  surface.define("restart", [s](Json) -> Task<Json> {
    s->restart();
    co_return nullptr;
  });
  surface.define("setServerOrigin", [p](Json args) -> Task<Json> {
    Task<void> pending = p->setServerOrigin(optionalText(args, "origin"));
    co_await pending;
    co_return nullptr;
  });
  surface.defineSlice("session", SurfaceSlice{
                                     .value = [s](const Json&) { return sessionSlice(s->getState()); },
                                     .watch = [s](const Json&, std::function<void()> changed) {
                                       return s->subscribe([changed = std::move(changed)](const SessionState&) {
                                         changed();
                                       });
                                     },
                                 });
}

}  // namespace velna::core
