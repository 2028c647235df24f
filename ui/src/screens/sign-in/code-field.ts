// The one-time code field: digits only, at most 6. Reaching the sixth digit
// submits at once, but typing never resubmits the code submitted last; an
// explicit submit always goes.

export const CODE_LENGTH = 6;

export class CodeField {
  private lastSubmitted: string | null = null;

  /** The field's text after typing `text`, and whether that submits it. */
  type(text: string): { value: string; submit: boolean } {
    const value = text.replace(/\D/g, '').slice(0, CODE_LENGTH);
    const submit = value.length === CODE_LENGTH && value !== this.lastSubmitted;
    if (submit) this.lastSubmitted = value;
    return { value, submit };
  }

  submitted(code: string) {
    this.lastSubmitted = code;
  }
}

/** The label of the resend button while `secondsLeft` remain. */
export const resendLabel = (secondsLeft: number) => (secondsLeft > 0 ? `Send a new code in ${secondsLeft}s` : 'Send a new code');
