// Links in the interface: addresses that leave it are plain links (the host
// opens them outside); everything else is a route of the interface.
import type { ReactNode } from 'react';
import { Link } from 'react-router';

export const leavesInterface = (address: string) => /^(https?:|mailto:|#)/i.test(address);

export function AppLink({ to, className, children, onClick }: { to: string; className?: string; children: ReactNode; onClick?: () => void }) {
  if (leavesInterface(to)) {
    return (
      <a href={to} className={className} onClick={onClick} rel="noreferrer">
        {children}
      </a>
    );
  }
  return (
    <Link to={to} className={className} onClick={onClick}>
      {children}
    </Link>
  );
}
