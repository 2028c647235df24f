// Links in the interface: addresses that leave it are plain links (the host
// opens them outside); everything else is a route of the interface.
import type { ReactNode } from 'react';
import { Link } from 'react-router';

export const leavesInterface = (address: string) => /^(https?:|mailto:|#)/i.test(address);

/** The route of an address that stays inside: one with another scheme, or of another host ("//…"),
 * must not become a link the engine follows, so it leads to the start page instead. */
export const interfaceRoute = (address: string) => (/^([a-z][a-z0-9+.-]*:|\/\/|\/\\)/i.test(address) ? '/' : address);

export function AppLink({ to, className, children, onClick }: { to: string; className?: string; children: ReactNode; onClick?: () => void }) {
  if (leavesInterface(to)) {
    return (
      <a href={to} className={className} onClick={onClick} rel="noreferrer">
        {children}
      </a>
    );
  }
  return (
    <Link to={interfaceRoute(to)} className={className} onClick={onClick}>
      {children}
    </Link>
  );
}
