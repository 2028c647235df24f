// Phone numbers for the chosen country, checked with the library's metadata.
import { getCountries, getCountryCallingCode, parsePhoneNumberFromString, type CountryCode } from 'libphonenumber-js/min';

export interface Country {
  code: CountryCode;
  name: string;
  callingCode: string;
}

export function countries(locale = 'en-GB'): Country[] {
  const names = new Intl.DisplayNames([locale], { type: 'region' });
  return getCountries()
    .map((code) => ({ code, name: names.of(code) ?? code, callingCode: getCountryCallingCode(code) }))
    .sort((a, b) => a.name.localeCompare(b.name, locale));
}

/** The country of the user's language, else the United Kingdom. */
export function defaultCountry(language: string, known: readonly Country[]): CountryCode {
  const region = /[-_]([A-Za-z]{2})\b/.exec(language)?.[1]?.toUpperCase();
  return known.find((country) => country.code === region)?.code ?? 'GB';
}

/** The number in international form when it is a valid number of `country`, else null. */
export function phoneForCountry(text: string, country: CountryCode): string | null {
  const number = parsePhoneNumberFromString(text, country);
  return number && number.country === country && number.isValid() ? number.number : null;
}
