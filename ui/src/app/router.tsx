import { Outlet, createBrowserRouter, type RouteObject } from "react-router";
import { StartupScreen } from "../screens/StartupScreen";
import { NotFound } from "../screens/NotFound";

function RootLayout() {
  return <Outlet />;
}

// Real history paths: the host answers any unknown path with index.html,
// so a reload on a deep route lands back here.
export const routes: RouteObject[] = [
  {
    path: "/",
    element: <RootLayout />,
    children: [
      { index: true, element: <StartupScreen /> },
      { path: "*", element: <NotFound /> },
    ],
  },
];

export function createAppRouter() {
  return createBrowserRouter(routes);
}
