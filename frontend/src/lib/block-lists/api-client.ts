import axios from "axios";
import { accountServiceUrl } from "@/config";
import { attachBearerToken } from "@/lib/session/session";

/**
 * The page's client for the block lists at the account service's root. No answer handling of
 * its own: a status outside 2xx, or no answer, rejects with axios's error.
 */
export const apiClient = axios.create({
  baseURL: accountServiceUrl,
  headers: { "Content-Type": "application/json" },
});

apiClient.interceptors.request.use(attachBearerToken);
